// Output files that appear under their name only when whole: ORDAXOS2's outputs and ordf32's -o.
#pragma once

#include <string>

// Opens the output named name for writing. A regular file (or a new one) is written under its
// temporary name beside it, and the old file, if any, stands under its name until
// platform_commit_output; a device, a FIFO or a name leading to an open descriptor
// (/dev/stdout) is written in place. A stray temporary file of an earlier run is removed
// first. Returns a descriptor, or -1 with errno set: EBUSY when the temporary file is being
// written by a running program, EACCES when a link on the way may not be followed (see
// OutputTarget).
int platform_open_output(const char* name);

// Puts a complete output in place: flushed to the disk and renamed over its name (or, written
// in place, closed). 0, or -1 with errno set; a replacing output then stays uncommitted, and
// the end of the program removes it.
int platform_commit_output(int fd);

// Removes the stray temporary file a killed run left for the output named name. 0 when there
// is none (or it is not replaced); -1 with errno set when it cannot go, EBUSY when a running
// program is writing it.
int platform_remove_stray_output(const char* name);

// The temporary file an output at path (a Linux path) is written under.
std::string platform_output_temporary_path(const std::string& path);
