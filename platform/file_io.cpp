// File services over mapped names.
//
// Reads and writes loop over partial transfers and interrupted calls, so callers see either
// the whole transfer, the end of the file, or an error. Each write and read asks the fault
// seams (platform/fault_seams.h) first: in the programs they are answered "no" by the weak
// definitions below, without a lock; the test builds link the seams that can say "yes".
//
// platform_read_parallel splits a read of a regular file into pieces read with pread on the
// thread pool. Its result is the bytes up to the first piece that came back short (the end of
// the file as the pieces saw it); the descriptor is then set after them and a last ordinary
// read looks for bytes the file gained meanwhile, so a file read this way gives what a single
// read loop would.
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cpu_info.h"
#include "platform/fault_seams.h"
#include "platform/file_names.h"
#include "platform/thread_pool.h"

namespace {

// Largest single transfer handed to the kernel; Linux moves at most this much per call.
constexpr int64_t kLargestTransfer = 0x7ffff000;
// The pieces of a parallel read: no smaller than 256 KiB (one thread copies that from the page
// cache in about 0.2 ms, against a few microseconds for handing a piece to a thread), and
// four a thread, so a thread slowed by others leaves its share to the rest (the copying speeds
// measured are in bench/measurements.md).
constexpr int64_t kSmallestReadPiece = 256 << 10;
constexpr int64_t kReadPiecesPerThread = 4;
constexpr int64_t kPageSize = 4096;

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

// Opens path read-only with O_NONBLOCK, so that a FIFO without a writer does not hold the open,
// then clears it again, so that reads wait for data as usual.
int open_without_waiting(const std::string& path, int more_flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | more_flags);
    if (fd < 0) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Why a file with this status is not one the job wrote for itself, or null when it may be.
const char* own_file_refusal(const struct stat& status) {
    if (status.st_uid != ::geteuid()) return "it belongs to another user";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others than its owner may write it";
    return nullptr;
}

}  // namespace

int platform_open_read(const char* name) {
    std::string path = map_file_name(name);
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

int platform_open_regular_file(const char* name, const char** refusal) {
    *refusal = nullptr;
    const int fd = open_without_waiting(map_file_name(name), 0);
    if (fd < 0) return -1;
    *refusal = platform_regular_file_refusal(fd);
    if (*refusal == nullptr) return fd;
    ::close(fd);
    return -1;
}

const char* platform_regular_file_refusal(int fd) {
    struct stat status;
    if (::fstat(fd, &status) != 0) return "it cannot be examined";
    if (S_ISREG(status.st_mode)) return nullptr;
    if (S_ISFIFO(status.st_mode)) return "it is a FIFO or a pipe, not a regular file";
    if (S_ISDIR(status.st_mode)) return "it is a directory";
    return "it is a device or another special file, not a regular file";
}

int platform_open_own_file(const std::string& path, const char** refusal, bool writable) {
    *refusal = nullptr;
    const int fd = open_without_waiting(path, O_NOFOLLOW | (writable ? O_RDWR : 0));
    if (fd < 0) {
        if (errno == ELOOP) *refusal = "it is a symbolic link";
        return -1;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    *refusal = platform_regular_file_refusal(fd);
    if (*refusal == nullptr) *refusal = own_file_refusal(status);
    if (*refusal != nullptr) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int platform_create(const char* name) {
    std::string path = map_file_name(name);
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int platform_create_private(const char* name) {
    std::string path = map_file_name(name);
    struct stat status;
    if (::lstat(path.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
            errno = EEXIST;
            return -1;
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    }
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  S_IRUSR | S_IWUSR);
}

int64_t platform_read(int fd, void* buffer, int64_t count) {
    if (platform_read_fault_due()) {
        errno = EIO;
        return -1;
    }
    return read_all(static_cast<char*>(buffer), count, [fd](char* bytes, size_t chunk, int64_t) {
        return ::read(fd, bytes, chunk);
    });
}

int64_t platform_read_at(int fd, void* buffer, int64_t count, int64_t offset) {
    if (platform_read_fault_due()) {
        errno = EIO;
        return -1;
    }
    return read_all(static_cast<char*>(buffer), count,
                    [fd, offset](char* bytes, size_t chunk, int64_t done) {
                        return ::pread(fd, bytes, chunk, offset + done);
                    });
}

int64_t platform_read_parallel(int fd, void* buffer, int64_t count) {
    struct stat status;
    const int64_t base = ::lseek(fd, 0, SEEK_CUR);
    const bool regular = base >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const int64_t in_file = regular ? std::min<int64_t>(count, status.st_size - base) : 0;
    const int64_t threads = thread_count();
    if (threads < 2 || in_file < 2 * kSmallestReadPiece) return platform_read(fd, buffer, count);
    if (platform_read_fault_due()) {
        errno = EIO;
        return -1;
    }
    char* bytes = static_cast<char*>(buffer);
    const int64_t most_pieces =
        std::min(in_file / kSmallestReadPiece, threads * kReadPiecesPerThread);
    const int64_t even_share = (in_file + most_pieces - 1) / most_pieces;
    const int64_t piece_size = (even_share + kPageSize - 1) / kPageSize * kPageSize;
    const int64_t pieces = (in_file + piece_size - 1) / piece_size;
    std::vector<int64_t> got(static_cast<size_t>(pieces));
    std::vector<int> error(static_cast<size_t>(pieces));
    parallel_for(pieces, [&](int64_t piece) {
        const int64_t from = piece * piece_size;
        const int64_t size = std::min(piece_size, in_file - from);
        got[piece] = read_all(bytes + from, size, [&](char* into, size_t chunk, int64_t done) {
            return ::pread(fd, into, chunk, base + from + done);
        });
        error[piece] = got[piece] < 0 ? errno : 0;
    });
    int64_t done = 0;
    for (int64_t piece = 0; piece < pieces; ++piece) {
        if (got[piece] < 0) {
            errno = error[piece];
            return -1;
        }
        done += got[piece];
        if (got[piece] < std::min(piece_size, in_file - piece * piece_size)) break;
    }
    if (::lseek(fd, base + done, SEEK_SET) < 0) return -1;
    if (done < count) {
        const int64_t more = read_all(bytes + done, count - done,
                                      [fd](char* into, size_t chunk, int64_t) {
                                          return ::read(fd, into, chunk);
                                      });
        if (more < 0) return -1;
        done += more;
    }
    return done;
}

int64_t platform_position(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

int64_t platform_write(int fd, const void* buffer, int64_t count) {
    const char* bytes = static_cast<const char*>(buffer);
    if (platform_write_fault_due()) {
        int64_t written = write_all(fd, bytes, count / 2);
        errno = ENOSPC;
        return written;
    }
    return write_all(fd, bytes, count);
}

int platform_close(int fd) { return ::close(fd); }

int platform_high_duplicate(int fd) {
    // The lowest number taken where the limit of open files allows: ORDAXOS2 and ordax keep
    // a few dozen files open at most.
    constexpr int kHighDescriptors = 4096;
    int lowest = kHighDescriptors;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const int most = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, kHighDescriptors + 64));
        lowest = std::max(most - 64, most / 2);
    }
    return ::fcntl(fd, F_DUPFD_CLOEXEC, lowest);
}

int platform_give_back(int fd, int64_t offset, int64_t count) {
    return ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, count);
}

int platform_flush_data(int fd) { return ::fdatasync(fd); }

bool platform_file_identity(int fd, int64_t& device, int64_t& inode, int64_t& size) {
    struct stat status;
    if (::fstat(fd, &status) != 0) return false;
    device = static_cast<int64_t>(status.st_dev);
    inode = static_cast<int64_t>(status.st_ino);
    size = status.st_size;
    return true;
}

bool platform_path_identity(const char* path, int64_t& device, int64_t& inode, int64_t& size) {
    struct stat status;
    if (::stat(path, &status) != 0) return false;
    device = static_cast<int64_t>(status.st_dev);
    inode = static_cast<int64_t>(status.st_ino);
    size = status.st_size;
    return true;
}

std::string platform_descriptor_path(int fd) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0) return std::string();
    std::string named(path, static_cast<size_t>(length));
    char* working = ::getcwd(nullptr, 0);
    if (working != nullptr) {
        const std::string prefix = std::string(working) + "/";
        std::free(working);
        if (named.compare(0, prefix.size(), prefix) == 0) named.erase(0, prefix.size());
    }
    return named;
}

std::string platform_folder_of(const char* name) {
    const std::string path = map_file_name(name);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

int platform_flush_folder(const std::string& folder) {
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return -1;
    // Some file systems cannot flush a directory (EINVAL); the entries stand there as they are.
    const int result = ::fsync(directory) != 0 && errno != EINVAL ? -1 : 0;
    const int error = errno;
    ::close(directory);
    errno = error;
    return result;
}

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

int64_t platform_regular_file_size(const char* name) {
    std::string path = map_file_name(name);
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return status.st_size;
}

int64_t platform_descriptor_size(int fd) {
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return status.st_size;
}

[[gnu::weak]] bool platform_write_fault_due() { return false; }

[[gnu::weak]] bool platform_read_fault_due() { return false; }
