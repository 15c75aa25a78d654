// File services over mapped names, with fault seams for short writes and failed reads.
//
// Reads and writes loop over partial transfers and interrupted calls, so callers see either
// the whole transfer, the end of the file, or an error. The write seam counts calls of
// platform_write: the chosen one writes half of its bytes and reports ENOSPC, as a full disk
// would. It is armed by platform_fail_nth_write, or for a whole program by the environment
// entry ORDAX_FAIL_WRITE=<n>, read once at the first write. The read seam does the same for
// platform_read and platform_read_at (ORDAX_FAIL_READ=<n>): the chosen read fails with EIO.
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/file_names.h"

namespace {

// Largest single transfer handed to the kernel; Linux moves at most this much per call.
constexpr int64_t kLargestTransfer = 0x7ffff000;

// One fault seam: the call it counts down to fails.
struct FaultSeam {
    const char* variable;   // environment entry that arms it in a built program
    int calls_until_fault;  // 0: no fault armed; 1: the next call fails
    bool environment_read;  // the entry is looked at once
};

FaultSeam write_fault = {"ORDAX_FAIL_WRITE", 0, false};
FaultSeam read_fault = {"ORDAX_FAIL_READ", 0, false};

// Guards the seams: positioned reads may come from several threads at once.
std::mutex seam_mutex;

// True when this call is the one the seam makes fail.
bool fault_due(FaultSeam& seam) {
    std::lock_guard<std::mutex> lock(seam_mutex);
    if (!seam.environment_read) {
        seam.environment_read = true;
        const char* value = std::getenv(seam.variable);
        char* end = nullptr;
        long n = value != nullptr ? std::strtol(value, &end, 10) : 0;
        if (value != nullptr && end != value && *end == '\0' && n > 0 && n <= INT_MAX)
            seam.calls_until_fault = static_cast<int>(n);
    }
    if (seam.calls_until_fault == 0) return false;
    return --seam.calls_until_fault == 0;
}

void arm(FaultSeam& seam, int n) {
    std::lock_guard<std::mutex> lock(seam_mutex);
    seam.environment_read = true;
    seam.calls_until_fault = n > 0 ? n : 0;
}

int64_t write_all(int fd, const char* bytes, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        int64_t chunk = count - done < kLargestTransfer ? count - done : kLargestTransfer;
        ssize_t written = ::write(fd, bytes + done, static_cast<size_t>(chunk));
        if (written < 0) {
            if (errno == EINTR) continue;
            return done;
        }
        if (written == 0) {
            errno = ENOSPC;
            return done;
        }
        done += written;
    }
    return done;
}

// Reads until count bytes, the end of the file or an error; read_part(bytes, chunk, done) makes
// one call of the kernel for the bytes after the first done.
template <typename ReadPart>
int64_t read_all(char* bytes, int64_t count, ReadPart read_part) {
    int64_t done = 0;
    while (done < count) {
        int64_t chunk = count - done < kLargestTransfer ? count - done : kLargestTransfer;
        ssize_t got = read_part(bytes + done, static_cast<size_t>(chunk), done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

}  // namespace

int platform_open_read(const char* name) {
    std::string path = map_file_name(name);
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

int platform_create(const char* name) {
    std::string path = map_file_name(name);
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int platform_create_private(const char* name) {
    std::string path = map_file_name(name);
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

int64_t platform_read(int fd, void* buffer, int64_t count) {
    if (fault_due(read_fault)) {
        errno = EIO;
        return -1;
    }
    return read_all(static_cast<char*>(buffer), count, [fd](char* bytes, size_t chunk, int64_t) {
        return ::read(fd, bytes, chunk);
    });
}

int64_t platform_read_at(int fd, void* buffer, int64_t count, int64_t offset) {
    if (fault_due(read_fault)) {
        errno = EIO;
        return -1;
    }
    return read_all(static_cast<char*>(buffer), count,
                    [fd, offset](char* bytes, size_t chunk, int64_t done) {
                        return ::pread(fd, bytes, chunk, offset + done);
                    });
}

int64_t platform_position(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

int64_t platform_write(int fd, const void* buffer, int64_t count) {
    const char* bytes = static_cast<const char*>(buffer);
    if (fault_due(write_fault)) {
        int64_t written = write_all(fd, bytes, count / 2);
        errno = ENOSPC;
        return written;
    }
    return write_all(fd, bytes, count);
}

int platform_close(int fd) { return ::close(fd); }

int platform_remove(const char* name) {
    std::string path = map_file_name(name);
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
    return -1;
}

int64_t platform_file_size(const char* name) {
    std::string path = map_file_name(name);
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return -1;
    return status.st_size;
}

int64_t platform_descriptor_size(int fd) {
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return status.st_size;
}

void platform_fail_nth_write(int n) { arm(write_fault, n); }

void platform_fail_nth_read(int n) { arm(read_fault, n); }
