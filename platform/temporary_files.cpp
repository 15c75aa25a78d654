// Temporary files removed at the end.
//
// The files are kept in a small fixed table of paths, which the end of the program (the fatal
// path, a signal handler) walks with unlink alone. A file is entered in the table with the
// ending signals held back from its creation on, so that no interrupt between the two leaves a
// file the table does not know.
#include "platform/temporary_files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace {

// Files one program holds at once: two work sets of a merge, and a few more.
constexpr int kTemporarySlots = 40;

struct Temporary {
    volatile sig_atomic_t in_use;  // 1 while path names a file to remove at the end
    char path[PATH_MAX];           // NUL-terminated
};

Temporary temporaries[kTemporarySlots];

// Holds back the signals that end the program while it lives.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t ending;
        sigemptyset(&ending);
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
            sigaddset(&ending, signal_number);
        pthread_sigmask(SIG_BLOCK, &ending, &previous_);
    }
    ~EndingSignalsHeld() {
        const int error = errno;
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        errno = error;
    }

private:
    sigset_t previous_;
};

}  // namespace

int platform_create_temporary(const std::string& folder, const char* prefix, std::string* path) {
    std::string pattern = folder;
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern += prefix;
    pattern += "XXXXXX";
    const EndingSignalsHeld held;
    Temporary* entry = nullptr;
    for (Temporary& candidate : temporaries)
        if (candidate.in_use == 0) entry = &candidate;
    if (entry == nullptr || pattern.size() >= sizeof entry->path) {
        errno = entry == nullptr ? EMFILE : ENAMETOOLONG;
        return -1;
    }
    std::memcpy(entry->path, pattern.c_str(), pattern.size() + 1);
    // mkostemp makes the file with O_EXCL and mode 0600.
    const int fd = mkostemp(entry->path, O_CLOEXEC);
    if (fd < 0) return -1;
    entry->in_use = 1;
    *path = entry->path;
    return fd;
}

int platform_remove_temporary(const std::string& path) {
    for (Temporary& entry : temporaries) {
        if (entry.in_use == 0 || path != entry.path) continue;
        const int result = unlink(entry.path) == 0 || errno == ENOENT ? 0 : -1;
        entry.in_use = 0;
        return result;
    }
    errno = ENOENT;
    return -1;
}

void platform_remove_temporaries_at_end() {
    for (Temporary& entry : temporaries) {
        if (entry.in_use == 0) continue;
        unlink(entry.path);
        entry.in_use = 0;
    }
}
