// Files of the process's working directory, found case-insensitively.
#include "platform/local_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"

std::string local_file_path(const char* name) {
    struct stat status;
    if (lstat(name, &status) == 0) return name;
    std::string found = name;
    if (DIR* directory = opendir(".")) {
        while (dirent* entry = readdir(directory)) {
            if (strcasecmp(entry->d_name, name) == 0) {
                found = entry->d_name;
                break;
            }
        }
        closedir(directory);
    }
    return found;
}

int lock_working_directory() {
    // Kept open, so the lock lasts; not passed on to the programs the job starts.
    static int directory = -1;
    if (directory >= 0) return 0;
    int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    directory = fd;
    return 0;
}

int open_local_file(const char* name) {
    return open(local_file_path(name).c_str(), O_RDONLY | O_CLOEXEC);
}

int open_own_local_file(const char* name, const char** refusal) {
    return platform_open_own_file(local_file_path(name), refusal);
}

int remove_local_file(const char* name) {
    if (unlink(local_file_path(name).c_str()) == 0 || errno == ENOENT) return 0;
    return -1;
}
