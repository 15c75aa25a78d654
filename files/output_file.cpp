// The job's output files, written whole or not at all (platform/replaced_output), with the
// job's messages; ':' names go to the user exit.
#include "files/output_file.h"

#include <cerrno>

#include "files/file_access.h"
#include "platform/file_io.h"
#include "platform/file_replace.h"
#include "platform/replaced_output.h"

namespace {

// Ends the run: the output named name cannot be made, for the reason errno holds.
[[noreturn]] void unable_to_create(const char* name, Reporter& reporter) {
    int error = errno;
    OutputTarget target = platform_output_target(name);
    if (target.refused)
        reporter.fail({ReportKind::kOutputLinkRefused, {}, name, target.path.c_str()});
    // A file that may be written whose folder may not: the temporary file beside it failed.
    if (error == EACCES && target.replace &&
        platform_may_replace_in_place(target.path)) {
        const std::string temporary = platform_output_temporary_path(target.path);
        reporter.fail({ReportKind::kOutputFolderNotWritable, {}, name, temporary.c_str(), error});
    }
    if (error == EBUSY && target.replace) {
        const std::string temporary = platform_output_temporary_path(target.path);
        reporter.fail({ReportKind::kOutputBusy, {}, name, temporary.c_str(), error});
    }
    reporter.fail({ReportKind::kCreateFailed, {}, name, nullptr, error});
}

}  // namespace

void remove_stray_output(const char* name, Reporter& reporter) {
    if (name[0] == ':') return;
    if (platform_remove_stray_output(name) != 0) unable_to_create(name, reporter);
}

int32_t open_output(const char* name, Reporter& reporter) {
    if (name[0] == ':') return kUserExitChannel;
    int fd = platform_open_output(name);
    if (fd < 0) unable_to_create(name, reporter);
    return fd;
}

void commit_output(int32_t channel, Reporter& reporter) {
    if (channel == kUserExitChannel) return;
    if (platform_commit_output(channel) != 0)
        fail_on_write_error(channel, " output drive ", reporter);
}
