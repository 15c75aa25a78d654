// Files written under a temporary name and renamed over their target when complete.
//
// An output that replaces a regular file (or creates one) is written to a temporary file in
// the target's own directory, so that the final rename stays within one file system and is
// atomic: until then the old file, or none, stands under the name. The writer holds an
// exclusive flock on the temporary file while it writes, which tells a later run whether a
// temporary file it finds is the stray of a dead run (no lock: removed) or is being written
// (locked: left alone). The kernel drops the lock with the process, so a kill leaves no lock.
//
// Uncommitted files are kept in a small fixed table of paths, which the program's end removes
// with unlink only, so that the same removal serves a signal handler.
//
// A large output is flushed while it is written. Asking the kernel to start the writeback
// (sync_file_range) leaves it to the block layer's throttle of background writeback: on the
// development machine's virtual disk 1 GB written over a second that way still needed 0.8 s
// of flushing at the commit. An fdatasync on a pool thread is a flush the throttle lets
// through: under 0.4 s were then left. It goes through a descriptor of its own, since a flush
// reports a write error once per open file: the commit's own fsync must still see it.
#include "platform/file_replace.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/cpu_info.h"
#include "platform/file_names.h"
#include "platform/thread_pool.h"

namespace {

// Outputs of one program that can be uncommitted at one time (ORDAXOS2 writes one at a time).
constexpr int kUncommittedSlots = 4;
// Symbolic links followed from an output's name before it counts as unreachable (as the
// kernel's own limit, MAXSYMLINKS).
constexpr int kLinkHops = 40;

struct Uncommitted {
    volatile sig_atomic_t in_use;  // 1 while path names a file to remove at the end
    int fd;                        // its descriptor
    char path[PATH_MAX];           // its path, NUL-terminated
    int flush_fd;                  // a second descriptor of the file for the flushes behind the
                                   // writes; kNotOpened, or kCannotOpen
    TaskGroup flush;               // the flush running behind the writes, if any
};

constexpr int kNotOpened = -1;   // no flush has been started yet
constexpr int kCannotOpen = -2;  // the file could not be opened again: hints only

Uncommitted uncommitted[kUncommittedSlots];

Uncommitted* slot_of(int fd) {
    for (Uncommitted& entry : uncommitted)
        if (entry.in_use != 0 && entry.fd == fd) return &entry;
    return nullptr;
}

void remove_name(Uncommitted& entry) {
    unlink(entry.path);
    entry.in_use = 0;
}

void discard(Uncommitted& entry) {
    if (entry.flush_fd >= 0) ::close(entry.flush_fd);
    if (entry.fd >= 0) ::close(entry.fd);
    remove_name(entry);
}

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The process file system holds links to open descriptors (/dev/stdout and /dev/fd/N lead
// there): an output reached through it is whatever that descriptor is, written in place.
bool lies_in_process_files(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(directory_of(path).c_str(), resolved) == nullptr) return false;
    return std::strncmp(resolved, "/proc/", 6) == 0 || std::strcmp(resolved, "/proc") == 0;
}

// Gives the new file what an overwrite of the existing target would leave it: the target's
// permission bits, its owner where the process may set that (root), else its group where the
// process belongs to it. 0, or -1 with errno set.
int take_over_attributes(int fd, const struct stat& existing) {
    if (fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        if (errno != EPERM) return -1;
        if (fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0 && errno != EPERM) return -1;
    }
    return fchmod(fd, existing.st_mode & 0777);
}

// The kernel's protected_symlinks rule for the link at path, whose status is link.
bool may_follow_link(const std::string& path, const struct stat& link) {
    if (link.st_uid == geteuid()) return true;
    struct stat folder;
    if (stat(directory_of(path).c_str(), &folder) != 0) return false;
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || folder.st_uid == link.st_uid;
}

}  // namespace

OutputTarget platform_output_target(const char* name) {
    std::string path = map_file_name(name);
    for (int hop = 0; hop < kLinkHops; ++hop) {
        if (lies_in_process_files(path)) return {path, false, false};
        struct stat status;
        if (lstat(path.c_str(), &status) != 0) return {path, true, false};
        if (!S_ISLNK(status.st_mode)) return {path, S_ISREG(status.st_mode), false};
        if (!may_follow_link(path, status)) return {path, false, true};
        char link[PATH_MAX];
        ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
        if (length < 0) return {path, false, false};
        link[length] = '\0';
        path = link[0] == '/' ? std::string(link) : directory_of(path) + "/" + link;
    }
    // A loop of links: written in place, where opening it reports the loop.
    return {path, false, false};
}

int platform_create_replacement(const std::string& temporary, const std::string& target,
                                bool private_file) {
    Uncommitted* entry = nullptr;
    for (Uncommitted& candidate : uncommitted)
        if (candidate.in_use == 0) entry = &candidate;
    if (entry == nullptr || temporary.size() >= sizeof entry->path) {
        errno = entry == nullptr ? EMFILE : ENAMETOOLONG;
        return -1;
    }
    struct stat existing;
    const bool replaces = !private_file && stat(target.c_str(), &existing) == 0 &&
                          S_ISREG(existing.st_mode);
    // A file the process could not overwrite is not replaced either.
    if (replaces && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return -1;
    // An interrupt between the create and the entry would leave the file unknown to the
    // handler that removes it, so the two happen with the ending signals held back.
    sigset_t ending, previous;
    sigemptyset(&ending);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, signal_number);
    pthread_sigmask(SIG_BLOCK, &ending, &previous);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    private_file ? 0600 : 0666);
    if (fd >= 0) {
        std::memcpy(entry->path, temporary.c_str(), temporary.size() + 1);
        entry->fd = fd;
        entry->flush_fd = kNotOpened;
        entry->in_use = 1;
    }
    int error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    if (fd < 0) return -1;
    // Unlocked, the file would pass for a dead run's stray and be removed under the writer.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || (replaces && take_over_attributes(fd, existing) != 0)) {
        int error = errno;
        discard(*entry);
        errno = error;
        return -1;
    }
    return fd;
}

int platform_commit_replacement(int fd, const std::string& target) {
    Uncommitted* entry = slot_of(fd);
    if (entry == nullptr) {
        errno = EBADF;
        return -1;
    }
    entry->flush.wait();
    if (entry->flush_fd >= 0) ::close(entry->flush_fd);
    entry->flush_fd = kNotOpened;
    if (fsync(fd) != 0) return -1;
    // Closed here, once: the descriptor is not open any more whatever close reports.
    entry->fd = -1;
    if (::close(fd) != 0) return -1;
    if (std::rename(entry->path, target.c_str()) != 0) return -1;
    entry->in_use = 0;
    int directory = ::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return -1;
    // Some file systems cannot flush a directory (EINVAL); the rename stands there as it is.
    int result = fsync(directory) != 0 && errno != EINVAL ? -1 : 0;
    ::close(directory);
    return result;
}

void platform_start_replacement_writeback(int fd) {
    Uncommitted* entry = slot_of(fd);
    if (entry == nullptr || entry->flush.busy()) return;
    if (entry->flush_fd == kNotOpened) {
        char own[32];
        std::snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
        entry->flush_fd = thread_count() > 1 ? ::open(own, O_RDONLY | O_CLOEXEC) : -1;
        if (entry->flush_fd < 0) entry->flush_fd = kCannotOpen;
    }
    if (entry->flush_fd == kCannotOpen) {
        // Only a hint: a file system that cannot start it leaves the whole flush to the commit.
        sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        return;
    }
    const int flush_fd = entry->flush_fd;
    entry->flush.run([flush_fd] { fdatasync(flush_fd); });
}

void platform_discard_replacements() {
    for (Uncommitted& entry : uncommitted)
        if (entry.in_use != 0) discard(entry);
}

void platform_remove_replacements_at_end() {
    for (Uncommitted& entry : uncommitted)
        if (entry.in_use != 0) remove_name(entry);
}

int platform_remove_stale_replacement(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : -1;
    struct stat status;
    int result = -1;
    if (fstat(fd, &status) != 0) {
        result = -1;
    } else if (!S_ISREG(status.st_mode)) {
        errno = EEXIST;
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        errno = EBUSY;
    } else {
        result = unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
    }
    int error = errno;
    ::close(fd);
    errno = error;
    return result;
}
