// Files written under a temporary name and put in the place of their target in one rename.
//
// An output that replaces a regular file (or creates one) is written to "<name>.ordax-tmp" in
// the target's own directory, so that the final rename stays within one file system and is
// atomic: until then the old file, or none, stands under the name, and an input named as the
// output stays readable until the sorted file replaces it. Outputs that are not regular files
// cannot be replaced and are written in place. The writer holds an exclusive flock on the
// temporary file while it writes, which tells a later run whether a temporary file it finds is
// the stray of a dead run (no lock: removed) or is being written (locked: left alone). The
// kernel drops the lock with the process, so a kill leaves no lock, and the next run writing
// that output removes the file.
//
// The writers are a small fixed table, which the program's end (a fatal stop, an interrupt)
// walks to remove the uncommitted files with unlink only, so that the same removal serves a
// signal handler.
//
// A large output is flushed while it is written (platform/flush_behind.h), so that the commit's
// own fsync finds little left.
#include "platform/output_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/file_io.h"
#include "platform/flush_behind.h"

namespace {

// Ends a temporary file's name: an earlier run's stray file is known by it, and nothing else
// is taken for one.
constexpr const char* kTemporarySuffix = ".ordax-tmp";
// Longest name of one directory entry (NAME_MAX on Linux file systems).
constexpr size_t kLongestEntryName = 255;
// Outputs of one program open at one time: ORDAXOS2 writes one output, its memo copy after it,
// and its saved job meanwhile; ordf32 writes one.
constexpr int kWriters = 4;
// Symbolic links followed from an output's name before it counts as unreachable (as the
// kernel's own limit, MAXSYMLINKS).
constexpr int kLinkHops = 40;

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

// The kernel's protected_symlinks rule for the link at path, whose status is link.
bool may_follow_link(const std::string& path, const struct stat& link) {
    if (link.st_uid == geteuid()) return true;
    struct stat folder;
    if (stat(directory_of(path).c_str(), &folder) != 0) return false;
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || folder.st_uid == link.st_uid;
}

// True when the file at path exists and this process may write it, but not its folder.
bool may_write_only_in_place(const std::string& path) {
    return access(path.c_str(), F_OK) == 0 && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 &&
           faccessat(AT_FDCWD, directory_of(path).c_str(), W_OK, AT_EACCESS) != 0;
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

// Fills *refusal for the failure errno holds of the output going to target.
void refuse(const OutputTarget& target, OutputRefusal* refusal) {
    refusal->error = errno;
    refusal->target = target;
    refusal->temporary = target.replace ? OutputWriter::temporary_path(target.path) : std::string();
    refusal->folder_not_writable =
        refusal->error == EACCES && target.replace && may_write_only_in_place(target.path);
    errno = refusal->error;
}

OutputWriter writers[kWriters];

}  // namespace

OutputTarget output_target(const std::string& start) {
    std::string path = start;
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

std::string OutputWriter::temporary_path(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string entry = path.substr(base);
    const size_t room = kLongestEntryName - std::char_traits<char>::length(kTemporarySuffix);
    if (entry.size() > room) entry.resize(room);
    return path.substr(0, base) + entry + kTemporarySuffix;
}

OutputWriter* OutputWriter::free_writer() {
    OutputWriter* found = nullptr;
    for (OutputWriter& candidate : writers)
        if (!candidate.taken_) found = &candidate;
    if (found == nullptr) errno = EMFILE;
    return found;
}

OutputWriter* OutputWriter::of(int fd) {
    if (fd < 0) return nullptr;
    for (OutputWriter& writer : writers)
        if (writer.taken_ && writer.fd_ == fd) return &writer;
    return nullptr;
}

int OutputWriter::remove_stray(const std::string& path, OutputRefusal* refusal) {
    const OutputTarget target = output_target(path);
    if (target.refused) {
        errno = EACCES;
        refuse(target, refusal);
        return -1;
    }
    if (!target.replace) return 0;
    if (remove_stale_temporary(temporary_path(target.path)) == 0) return 0;
    refuse(target, refusal);
    return -1;
}

namespace {

// The descriptor of this process a path in the process file system names (/proc/self/fd/N,
// /dev/fd/N, /proc/<pid>/fd/N: a folder that resolves to /proc/<pid>/fd), or -1.
int named_descriptor(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return -1;
    const std::string number = path.substr(slash + 1);
    char folder[PATH_MAX];
    if (realpath(directory_of(path).c_str(), folder) == nullptr ||
        std::string(folder) != "/proc/" + std::to_string(getpid()) + "/fd")
        return -1;
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int fd = std::stoi(number);
    return fcntl(fd, F_GETFD) >= 0 ? fd : -1;
}

}  // namespace

OutputWriter* OutputWriter::open_descriptor(int fd) {
    OutputWriter* writer = free_writer();
    if (writer == nullptr) return nullptr;
    const int second = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (second < 0) return nullptr;
    writer->taken_ = true;
    writer->replaces_ = false;
    writer->fd_ = second;
    writer->target_.clear();
    return writer;
}

OutputWriter* OutputWriter::open(const std::string& path, OutputRefusal* refusal, bool to_disk) {
    const OutputTarget target = output_target(path);
    if (target.refused) {
        errno = EACCES;
        refuse(target, refusal);
        return nullptr;
    }
    OutputWriter* writer = nullptr;
    const int descriptor = target.replace ? -1 : named_descriptor(target.path);
    if (target.replace) {
        writer = create(target.path, temporary_path(target.path), false);
        if (writer != nullptr) writer->to_disk_ = to_disk;
    } else if (descriptor >= 0) {
        // Reopened by its name, a regular file behind the descriptor would be truncated and
        // written from its start over what stands before the descriptor's offset.
        writer = open_descriptor(descriptor);
    } else if ((writer = free_writer()) != nullptr) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd >= 0) {
            writer->taken_ = true;
            writer->replaces_ = false;
            writer->fd_ = fd;
            writer->target_ = target.path;
        } else {
            writer = nullptr;
        }
    }
    if (writer == nullptr) refuse(target, refusal);
    return writer;
}

OutputWriter* OutputWriter::open_private(const std::string& target, const std::string& temporary) {
    return create(target, temporary, true);
}

OutputWriter* OutputWriter::create(const std::string& target, const std::string& temporary,
                                   bool private_file) {
    if (remove_stale_temporary(temporary) != 0) return nullptr;
    OutputWriter* writer = free_writer();
    if (writer == nullptr) return nullptr;
    if (temporary.size() >= sizeof writer->temporary_) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    struct stat existing;
    const bool replaces = !private_file && stat(target.c_str(), &existing) == 0 &&
                          S_ISREG(existing.st_mode);
    // A file the process could not overwrite is not replaced either.
    if (replaces && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return nullptr;
    // An interrupt between the create and the entry would leave the file unknown to the
    // handler that removes it, so the two happen with the ending signals held back.
    sigset_t ending, previous;
    sigemptyset(&ending);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, signal_number);
    pthread_sigmask(SIG_BLOCK, &ending, &previous);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    private_file ? 0600 : 0666);
    if (fd >= 0) {
        std::memcpy(writer->temporary_, temporary.c_str(), temporary.size() + 1);
        writer->taken_ = true;
        writer->replaces_ = true;
        writer->fd_ = fd;
        writer->flushed_behind_ = false;
        writer->to_disk_ = true;
        writer->target_ = target;
        writer->uncommitted_ = 1;
    }
    int error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    if (fd < 0) return nullptr;
    // Unlocked, the file would pass for a dead run's stray and be removed under the writer.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || (replaces && take_over_attributes(fd, existing) != 0)) {
        error = errno;
        writer->discard();
        errno = error;
        return nullptr;
    }
    return writer;
}

void OutputWriter::start_writeback() {
    if (!replaces_ || !to_disk_) return;
    if (!flushed_behind_) track_flush_behind(fd_);
    flushed_behind_ = true;
    flush_behind(fd_);
}

int OutputWriter::commit() {
    const int fd = fd_;
    if (!replaces_) {
        taken_ = false;
        fd_ = -1;
        return platform_close(fd);
    }
    if (flushed_behind_) untrack_flush_behind(fd);
    flushed_behind_ = false;
    if (to_disk_ && fsync(fd) != 0) return -1;
    // Closed here, once: the descriptor is not open any more whatever close reports.
    fd_ = -1;
    if (::close(fd) != 0) return -1;
    if (std::rename(temporary_, target_.c_str()) != 0) return -1;
    uncommitted_ = 0;
    taken_ = false;
    if (!to_disk_) return 0;
    int directory = ::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return -1;
    // Some file systems cannot flush a directory (EINVAL); the rename stands there as it is.
    int result = fsync(directory) != 0 && errno != EINVAL ? -1 : 0;
    ::close(directory);
    return result;
}

void OutputWriter::discard() {
    if (flushed_behind_) untrack_flush_behind(fd_);
    flushed_behind_ = false;
    if (fd_ >= 0) ::close(fd_);
    if (uncommitted_ != 0) unlink(temporary_);
    uncommitted_ = 0;
    taken_ = false;
    fd_ = -1;
}

void OutputWriter::discard_all() {
    for (OutputWriter& writer : writers)
        if (writer.taken_) writer.discard();
}

void OutputWriter::remove_all_at_end() {
    for (OutputWriter& writer : writers) {
        if (writer.uncommitted_ == 0) continue;
        unlink(writer.temporary_);
        writer.uncommitted_ = 0;
    }
}

int OutputWriter::remove_stale_temporary(const std::string& path) {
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

void start_output_writeback(int fd) {
    if (OutputWriter* writer = OutputWriter::of(fd))
        writer->start_writeback();
    else
        flush_behind(fd);
}
