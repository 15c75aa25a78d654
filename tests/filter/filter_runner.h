// Runs the built ordf32 with its standard input taken from a file, a pipe, a terminal or nothing.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace filter_test {

// What standard input of the run is.
enum class Input {
    file,      // redirected from a file holding the bytes
    pipe,      // the bytes are written into a pipe
    terminal,  // a pseudo-terminal on which nobody types
    none,      // /dev/null
};

// Runs ordf32 with arguments in dir, in a session of its own, so that it has no controlling
// terminal (a memory warning's question is then refused) unless keys are given: then a
// pseudo-terminal becomes its controlling terminal and the keys are typed on it once the
// question "Continue (Y or N)? " has appeared.
test_support::ProgramResult run_ordf32(const std::vector<std::string>& arguments, Input input,
                                       const std::string& bytes, const std::string& dir,
                                       const std::vector<std::string>& environment = {},
                                       const std::string& keys = "");

}  // namespace filter_test
