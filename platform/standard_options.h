// The two options every program of the toolset answers as Linux tools do.
#pragma once

// The toolset's version, one number for every program, the library and the package.
const char* toolset_version();

// When one of arguments[first] .. arguments[end - 1] is exactly "--help" or "--version" (the
// first of them counts), prints the usage text or "<program> (ORDAX for Linux) <version>" on
// standard output and ends the program with status 0. Otherwise returns and changes nothing.
void answer_help_or_version(char** arguments, int first, int end, const char* program,
                            const char* usage);
