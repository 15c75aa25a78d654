// The two options every program of the toolset answers as Linux tools do.
#include "platform/standard_options.h"

#include <cstdio>
#include <cstring>

#include "platform/exit.h"

// ORDAX_VERSION is the CMake project's version, given to this file alone by the build.
const char* toolset_version() { return ORDAX_VERSION; }

void answer_help_or_version(char** arguments, int first, int end, const char* program,
                            const char* usage) {
    for (int i = first; i < end; ++i) {
        if (std::strcmp(arguments[i], "--help") == 0) {
            std::fputs(usage, stdout);
            end_program(0);
        }
        if (std::strcmp(arguments[i], "--version") == 0) {
            std::printf("%s (ORDAX for Linux) %s\n", program, toolset_version());
            end_program(0);
        }
    }
}
