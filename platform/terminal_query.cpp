// Whether a descriptor is a terminal.
#include "platform/terminal_query.h"

#include <unistd.h>

bool platform_is_terminal(int fd) { return ::isatty(fd) == 1; }
