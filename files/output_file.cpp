// The job's output files, written whole or not at all.
//
// A regular output is written to "<name>.ordax-tmp" in its own directory and renamed over its
// name by commit_output once every byte is on the disk; a fatal stop or an interrupt removes the
// temporary file (platform_discard_replacements), and a kill leaves it for the next run of the
// job to remove. So the output's name holds the old file, or none, until the new one is whole,
// and an input named as the output stays readable until the sorted file replaces it. Outputs
// that are not regular files cannot be replaced and are written in place, as are ':' names,
// which go to the user exit.
#include "files/output_file.h"

#include <cerrno>
#include <cstdio>

#include "files/file_access.h"
#include "platform/exit.h"
#include "platform/file_io.h"
#include "platform/file_replace.h"

namespace {

// Ends a temporary file's name: an earlier run's stray file is known by it, and nothing else
// is taken for one.
constexpr const char* kTemporarySuffix = ".ordax-tmp";
// Longest name of one directory entry (NAME_MAX on Linux file systems).
constexpr size_t kLongestEntryName = 255;
// Replaced outputs open at one time: the job writes one, the memo copy runs after it.
constexpr int kOpenOutputs = 2;

// An output written under its temporary name.
struct OpenOutput {
    int32_t channel;     // descriptor; 0 when the entry is free
    std::string target;  // Linux path the output becomes
};

OpenOutput open_outputs[kOpenOutputs];

void remove_stray(const char* name, const std::string& temporary) {
    if (platform_remove_stale_replacement(temporary) == 0) return;
    if (errno == EBUSY)
        fatal(4, "Unable to create %s.  Processing Terminated.\nAnother run is writing it (%s).\n",
              name, temporary.c_str());
    fatal_with_system_error(4, "Unable to create %s.  Processing Terminated.\n", name);
}

}  // namespace

std::string output_temporary_path(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string entry = path.substr(base);
    const size_t room = kLongestEntryName - std::char_traits<char>::length(kTemporarySuffix);
    if (entry.size() > room) entry.resize(room);
    return path.substr(0, base) + entry + kTemporarySuffix;
}

void remove_stray_output(const char* name) {
    if (name[0] == ':') return;
    OutputTarget target = platform_output_target(name);
    if (target.replace) remove_stray(name, output_temporary_path(target.path));
}

int32_t open_output(const char* name) {
    if (name[0] == ':') return kUserExitChannel;
    OutputTarget target = platform_output_target(name);
    if (!target.replace) {
        int fd = platform_create(name);
        if (fd < 0) fatal_with_system_error(4, "Unable to create %s.  Processing Terminated.\n", name);
        return fd;
    }
    std::string temporary = output_temporary_path(target.path);
    remove_stray(name, temporary);
    OpenOutput* entry = nullptr;
    for (OpenOutput& candidate : open_outputs)
        if (candidate.channel == 0) entry = &candidate;
    int fd = entry != nullptr ? platform_create_replacement(temporary, target.path, false) : -1;
    if (entry == nullptr) errno = EMFILE;
    if (fd < 0) fatal_with_system_error(4, "Unable to create %s.  Processing Terminated.\n", name);
    *entry = {fd, target.path};
    return fd;
}

void commit_output(int32_t channel) {
    if (channel == kUserExitChannel) return;
    for (OpenOutput& entry : open_outputs) {
        if (entry.channel != channel) continue;
        entry.channel = 0;
        if (platform_commit_replacement(channel, entry.target) != 0)
            fail_on_write_error(channel, " output drive ");
        return;
    }
    if (platform_close(channel) != 0) fail_on_write_error(channel, " output drive ");
}
