// Temporary files a program makes for itself (ordax's work files): private to the user, and
// removed when the program ends, by its own call or on any end - a fatal error, an interrupt, a
// reader of its output that went away.
#pragma once

#include <string>

// Creates a new file in folder with a name of its own (prefix and random characters), mode
// 0600, made with O_EXCL so that nothing already there is opened; from then on the end of the
// program removes it. Returns the descriptor (open for writing) and sets *path; or -1 with
// errno set.
int platform_create_temporary(const std::string& folder, const char* prefix, std::string* path);

// Removes a file platform_create_temporary made, and forgets it. 0, or -1 with errno set.
int platform_remove_temporary(const std::string& path);

// Removes every temporary file still there. Only calls that are safe in a signal handler.
void platform_remove_temporaries_at_end();
