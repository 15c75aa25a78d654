// Whether a file name names the file already open on a descriptor.
#include "platform/file_identity.h"

#include <sys/stat.h>

#include <string>

#include "platform/file_names.h"

bool platform_names_open_file(const char* name, int fd) {
    std::string path = map_file_name(name);
    struct stat named;
    struct stat open_file;
    if (::stat(path.c_str(), &named) != 0 || ::fstat(fd, &open_file) != 0) return false;
    return S_ISREG(open_file.st_mode) && named.st_dev == open_file.st_dev &&
           named.st_ino == open_file.st_ino;
}
