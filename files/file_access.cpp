// Opening and creating data files, with a worded fatal stop for every failure.
#include "files/file_access.h"

#include "platform/exit.h"
#include "platform/file_io.h"
#include "platform/local_files.h"

// The flags are only echoed in the failure message and do not affect how the file is opened. Since
// a failed open ends the run, a returned -1 can only mean the user exit.
int32_t open_input_file(const char* name, int flags) {
    if (name[0] == ':') return kUserExitChannel;
    int fd = platform_open_read(name);
    if (fd < 0)
        fatal_with_system_error(4, "Unable to open %s mode %d.  Processing Terminated.\n", name,
                                flags);
    return fd;
}

int32_t create_output_file(const char* name) {
    if (name[0] == ':') return kUserExitChannel;
    int fd = platform_create_private(name);
    if (fd < 0) fatal_with_system_error(4, "Unable to create %s.  Processing Terminated.\n", name);
    return fd;
}

// Has no ':' test, unlike the two openers above, so such a name is tried as a file and
// kUserExitChannel is never returned.
int32_t open_parameter_file(const char* name) {
    int fd = open_local_file(name);
    if (fd < 0)
        fatal_with_system_error(4, "Unable to open %s mode %d.  Processing Terminated.\n", name,
                                kReadBinaryFlags);
    return fd;
}

int64_t read_or_fail(int32_t channel, void* into, int64_t count, const char* name) {
    int64_t got = platform_read(channel, into, count);
    // Zero and short counts go back to the caller, who must compare got with count.
    if (got < 0) fail_on_read_error(name);
    return got;
}

void fail_on_read_error(const char* name) {
    fatal_with_system_error(4, "Unable to read %s.  Processing Terminated.\n", name);
}

void fail_on_write_error(int32_t channel, const char* what) {
    fatal_with_system_error(4, "Output error on %s channel %d.\n", what, channel);
}

void write_or_fail(int32_t channel, const void* bytes, int64_t count, const char* what) {
    // A partial write is not resumed: 100 bytes written of 512 ends the run just as -1 does.
    if (platform_write(channel, bytes, count) != count) fail_on_write_error(channel, what);
}
