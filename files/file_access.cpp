// Opening and creating data files, with a worded fatal stop for every failure.
#include "files/file_access.h"

#include <cerrno>

#include "platform/exit.h"
#include "platform/file_names.h"
#include "platform/file_io.h"
#include "platform/local_files.h"

namespace {

[[noreturn]] void unable_to_open(const char* name, int flags) {
    fatal_with_system_error(4, "Unable to open %s mode %d.  Processing Terminated.\n", name, flags);
}

// The job's own file name is there but is not what the job wrote: it is not read.
[[noreturn]] void refuse_own_file(const char* name, const char* refusal) {
    fatal(4,
          "Unable to open %s mode %d.  Processing Terminated.\n"
          "%s is not a file this job wrote: %s.\n",
          name, kReadBinaryFlags, name, refusal);
}

}  // namespace

int32_t open_input_file(const char* name, int flags) {
    if (name[0] == ':') return kUserExitChannel;
    int fd = platform_open_read(name);
    if (fd < 0) unable_to_open(name, flags);
    return fd;
}

int32_t open_sort_input(const char* name) {
    if (name[0] == ':') return kUserExitChannel;
    const char* refusal = nullptr;
    int fd = platform_open_regular_file(name, &refusal);
    if (refusal != nullptr) refuse_sort_input(name, refusal);
    if (fd < 0) unable_to_open(name, kReadBinaryFlags);
    return fd;
}

void refuse_sort_input(const char* name, const char* refusal) {
    fatal(4,
          "Unable to open %s mode %d.  Processing Terminated.\n"
          "%s: %s; a sort reads its input from a regular file (ordf32 sorts a pipe).\n",
          name, kReadBinaryFlags, name, refusal);
}

int32_t open_work_file(const char* name) {
    const char* refusal = nullptr;
    int fd = platform_open_own_file(map_file_name(name), &refusal);
    if (refusal != nullptr) refuse_own_file(name, refusal);
    if (fd < 0) unable_to_open(name, kReadBinaryFlags);
    return fd;
}

int32_t create_output_file(const char* name) {
    if (name[0] == ':') return kUserExitChannel;
    int fd = platform_create_private(name);
    if (fd < 0 && errno == EEXIST)
        fatal(4,
              "Unable to create %s.  Processing Terminated.\n"
              "A symbolic link, a file of another user or a special file stands under that "
              "name; a work file is only made afresh.\n",
              name);
    if (fd < 0) fatal_with_system_error(4, "Unable to create %s.  Processing Terminated.\n", name);
    return fd;
}

int32_t open_parameter_file(const char* name) {
    const char* refusal = nullptr;
    int fd = open_own_local_file(name, &refusal);
    if (refusal != nullptr) refuse_own_file(name, refusal);
    if (fd < 0) unable_to_open(name, kReadBinaryFlags);
    return fd;
}

int64_t read_or_fail(int32_t channel, void* into, int64_t count, const char* name) {
    int64_t got = platform_read(channel, into, count);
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
    if (platform_write(channel, bytes, count) != count) fail_on_write_error(channel, what);
}
