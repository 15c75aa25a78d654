// Whether a descriptor is a terminal, for programs that must tell a person from redirected input.
#pragma once

// True when fd is open on a terminal.
bool platform_is_terminal(int fd);
