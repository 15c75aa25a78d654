// ordf32's fatal messages, printed as they are.
#pragma once

#include "platform/exit.h"

// Prints the text on standard error as it is and ends the run with status 4.
[[noreturn]] inline void fatal_error(const char* text) { fatal(4, "%s", text); }
