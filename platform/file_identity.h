// Whether a file name names the file already open on a descriptor.
#pragma once

// True when name (mapped as by platform_open_read) is the regular file open on fd.
bool platform_names_open_file(const char* name, int fd);
