// In-process helpers of the dBase and picker tests: capturing standard output and feeding
// keys through standard input.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace capture {

// Runs body with standard output going to a temporary file; returns what it wrote.
std::string standard_output(const std::function<void()>& body);

// Makes keys the whole of standard input (read byte by byte by the key reader).
void set_standard_input(const std::string& keys);

// The text of a screen row of the console model, columns from..to inclusive.
std::string screen_text(int row, int from = 0, int to = 79);

}  // namespace capture
