// The job's output files, written whole or not at all (platform/replaced_output), with the
// job's messages; ':' names go to the user exit.
#include "files/output_file.h"

#include <cerrno>

#include "files/file_access.h"
#include "platform/exit.h"
#include "platform/file_replace.h"
#include "platform/replaced_output.h"

namespace {

// Ends the run: the output named name cannot be made, for the reason errno holds.
[[noreturn]] void unable_to_create(const char* name) {
    int error = errno;
    OutputTarget target = platform_output_target(name);
    if (target.refused)
        fatal(4,
              "Unable to create %s.  Processing Terminated.\n%s is a symbolic link of another "
              "user in a shared folder; it is not followed.\n",
              name, target.path.c_str());
    if (error == EBUSY && target.replace)
        fatal(4, "Unable to create %s.  Processing Terminated.\nAnother run is writing it (%s).\n",
              name, platform_output_temporary_path(target.path).c_str());
    errno = error;
    fatal_with_system_error(4, "Unable to create %s.  Processing Terminated.\n", name);
}

}  // namespace

void remove_stray_output(const char* name) {
    if (name[0] == ':') return;
    if (platform_remove_stray_output(name) != 0) unable_to_create(name);
}

int32_t open_output(const char* name) {
    if (name[0] == ':') return kUserExitChannel;
    int fd = platform_open_output(name);
    if (fd < 0) unable_to_create(name);
    return fd;
}

void commit_output(int32_t channel) {
    if (channel == kUserExitChannel) return;
    if (platform_commit_output(channel) != 0) fail_on_write_error(channel, " output drive ");
}
