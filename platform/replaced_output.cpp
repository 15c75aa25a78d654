// Output files that appear under their name only when whole.
//
// A regular output is written to "<name>.ordax-tmp" in its own directory and renamed over its
// name by platform_commit_output once every byte is on the disk; a fatal stop or an interrupt
// removes the temporary file (platform_remove_replacements_at_end), and a kill leaves it for
// the next run writing that output to remove. So the output's name holds the old file, or none, until
// the new one is whole, and an input named as the output stays readable until the sorted file
// replaces it. Outputs that are not regular files cannot be replaced and are written in place.
// The callers word the failures: each program has its own messages.
#include "platform/replaced_output.h"

#include <cerrno>

#include "platform/file_io.h"
#include "platform/file_replace.h"

namespace {

// Ends a temporary file's name: an earlier run's stray file is known by it, and nothing else
// is taken for one.
constexpr const char* kTemporarySuffix = ".ordax-tmp";
// Longest name of one directory entry (NAME_MAX on Linux file systems).
constexpr size_t kLongestEntryName = 255;
// Replaced outputs open at one time: ORDAXOS2 writes one, its memo copy runs after it; ordf32
// writes one.
constexpr int kOpenOutputs = 2;

// An output written under its temporary name.
struct OpenOutput {
    int fd = -1;         // descriptor; -1 when the entry is free
    std::string target;  // Linux path the output becomes
};

OpenOutput open_outputs[kOpenOutputs];

}  // namespace

std::string platform_output_temporary_path(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string entry = path.substr(base);
    const size_t room = kLongestEntryName - std::char_traits<char>::length(kTemporarySuffix);
    if (entry.size() > room) entry.resize(room);
    return path.substr(0, base) + entry + kTemporarySuffix;
}

int platform_remove_stray_output(const char* name) {
    OutputTarget target = platform_output_target(name);
    if (target.refused) {
        errno = EACCES;
        return -1;
    }
    if (!target.replace) return 0;
    return platform_remove_stale_replacement(platform_output_temporary_path(target.path));
}

int platform_open_output(const char* name) {
    OutputTarget target = platform_output_target(name);
    if (target.refused) {
        errno = EACCES;
        return -1;
    }
    if (!target.replace) return platform_create(name);
    std::string temporary = platform_output_temporary_path(target.path);
    if (platform_remove_stale_replacement(temporary) != 0) return -1;
    OpenOutput* entry = nullptr;
    for (OpenOutput& candidate : open_outputs)
        if (candidate.fd < 0) entry = &candidate;
    if (entry == nullptr) {
        errno = EMFILE;
        return -1;
    }
    int fd = platform_create_replacement(temporary, target.path, false);
    if (fd >= 0) *entry = {fd, target.path};
    return fd;
}

int platform_commit_output(int fd) {
    for (OpenOutput& entry : open_outputs) {
        if (entry.fd != fd) continue;
        entry.fd = -1;
        return platform_commit_replacement(fd, entry.target);
    }
    return platform_close(fd);
}
