// Files of the process's working directory, found case-insensitively.
#include "platform/local_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/file_io.h"

// Finds a file by its exact name in the working directory, else by one differing only in case, for
// the open and remove calls below, and separately locks that directory.
std::string local_file_path(const char* name) {
    struct stat status;
    if (lstat(name, &status) == 0) return name;
    std::string found = name;
    if (DIR* directory = opendir(".")) {
        while (dirent* entry = readdir(directory)) {
            if (strcasecmp(entry->d_name, name) == 0) {
                // Of several names differing only in case, the first one readdir returns wins.
                found = entry->d_name;
                break;
            }
        }
        closedir(directory);
    }
    return found;
}

namespace {

// The directories this process holds locked, kept open so the locks last; not passed on to
// the programs the job starts.
std::vector<int> locked_directories;

}  // namespace

int lock_directory(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat wanted;
    if (fstat(fd, &wanted) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    // A second lock of one directory through another descriptor would be refused by the
    // first: the process already holds it.
    for (int held : locked_directories) {
        struct stat status;
        if (fstat(held, &status) == 0 && status.st_dev == wanted.st_dev &&
            status.st_ino == wanted.st_ino) {
            close(fd);
            return 0;
        }
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    locked_directories.push_back(fd);
    return 0;
}

int lock_working_directory() { return lock_directory("."); }

int open_local_file(const char* name) {
    return open(local_file_path(name).c_str(), O_RDONLY | O_CLOEXEC);
}

int open_own_local_file(const char* name, const char** refusal) {
    return platform_open_own_file(local_file_path(name), refusal);
}

int remove_local_file(const char* name) {
    // An unmatched name comes back unchanged, so unlink reports ENOENT.
    if (unlink(local_file_path(name).c_str()) == 0 || errno == ENOENT) return 0;
    return -1;
}
