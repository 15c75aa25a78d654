// The filter's banner, usage text and command line: key groups s l o and the flags -i, -o, -f.
#pragma once

#include <cstdint>

#include "filter/filter_keys.h"

// What the command line asks for.
struct FilterCommand {
    FilterKey keys[kFilterKeySlots] = {};  // slots in command-line order
    int32_t key_count = 0;                 // slots taken by argument groups (at most 16)
    const char* input_name = nullptr;      // name given with -i, or nullptr
    const char* output_name = nullptr;     // name given with -o, or nullptr

    // True when -o names a file (not the flag letter alone, which keeps standard output).
    bool output_named() const { return output_name != nullptr && output_name[0] != '\0'; }
};

// Prints the title line and the notice of terms on standard error.
void print_banner();

// Prints the notice and the usage lines on standard error and ends with status 0.
[[noreturn]] void print_usage();

// Reads the key groups and flags of the arguments; prints the usage text when fewer than two
// arguments follow the program name, and ends the run with its message on a start or length
// out of range.
FilterCommand read_filter_command(int argument_count, char** arguments);
