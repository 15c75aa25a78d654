// Opening and creating data files; every failure goes to the job's reporter, which ends the run.
#include "files/file_access.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/file_io.h"
#include "platform/file_names.h"
#include "platform/flush_behind.h"
#include "platform/local_files.h"

namespace {

// Reads errno while building the report, so callers must come here straight from the failed open,
// before another call can overwrite it.
[[noreturn]] void unable_to_open(const char* name, int flags, Reporter& reporter) {
    reporter.fail({ReportKind::kOpenFailed, {flags}, name, nullptr, errno});
}

// The job's own file name is there but is not what the job wrote: it is not read.
[[noreturn]] void refuse_own_file(const char* name, const char* refusal, Reporter& reporter) {
    reporter.fail({ReportKind::kNotOwnFile, {kReadBinaryFlags}, name, refusal});
}

}  // namespace

// The flags take no part in the open itself; they are only passed on to the failure message.
int32_t open_input_file(const char* name, int flags, Reporter& reporter) {
    // Tested before the disk is touched. The value returned is -1, so a caller must not take a
    // negative channel for a failure: failures do not return.
    if (name[0] == ':') return kUserExitChannel;
    int fd = platform_open_read(name);
    if (fd < 0) unable_to_open(name, flags, reporter);
    return fd;
}

int32_t open_sort_input(const char* name, Reporter& reporter) {
    if (name[0] == ':') return kUserExitChannel;
    const char* refusal = nullptr;
    int fd = platform_open_regular_file(name, &refusal);
    // The refusal is tested before fd, so a refused name is reported with its own reason text; the
    // next line would report errno instead.
    if (refusal != nullptr) refuse_sort_input(name, refusal, reporter);
    if (fd < 0) unable_to_open(name, kReadBinaryFlags, reporter);
    return fd;
}

void refuse_sort_input(const char* name, const char* refusal, Reporter& reporter) {
    reporter.fail({ReportKind::kSortInputNotFile, {kReadBinaryFlags}, name, refusal});
}

int32_t open_work_file(const char* name, Reporter& reporter, bool writable) {
    const char* refusal = nullptr;
    // The mapped name is what gets opened, while messages show the name as given. A leading ':'
    // has no special meaning here.
    int fd = platform_open_own_file(map_file_name(name), &refusal, writable);
    if (refusal != nullptr) refuse_own_file(name, refusal, reporter);
    if (fd < 0) unable_to_open(name, kReadBinaryFlags, reporter);
    return fd;
}

int32_t create_output_file(const char* name, Reporter& reporter) {
    if (name[0] == ':') return kUserExitChannel;
    int fd = platform_create_private(name);
    // EEXIST gets its own message, without the system's error text. Since fail does not return,
    // the next line sees only the other errors.
    if (fd < 0 && errno == EEXIST) reporter.fail({ReportKind::kWorkFileInTheWay, {}, name});
    if (fd < 0) reporter.fail({ReportKind::kCreateFailed, {}, name, nullptr, errno});
    return fd;
}

int32_t open_parameter_file(const char* name, Reporter& reporter) {
    const char* refusal = nullptr;
    int fd = open_own_local_file(name, &refusal);
    if (refusal != nullptr) refuse_own_file(name, refusal, reporter);
    if (fd < 0) unable_to_open(name, kReadBinaryFlags, reporter);
    return fd;
}

int64_t read_or_fail(int32_t channel, void* into, int64_t count, const char* name,
                     Reporter& reporter) {
    int64_t got = platform_read(channel, into, count);
    // Only a negative count is an error; 0 goes back to the caller as the end of the data.
    if (got < 0) fail_on_read_error(name, reporter);
    return got;
}

void fail_on_read_error(const char* name, Reporter& reporter) {
    reporter.fail({ReportKind::kReadFailed, {}, name, nullptr, errno});
}

void fail_on_write_error(int32_t channel, const char* what, Reporter& reporter) {
    reporter.fail({ReportKind::kWriteFailed, {channel}, what, nullptr, errno});
}

void flush_work_file_behind(int32_t channel) {
    // Skips both 0, which stands for no file, and the user-exit channel -1.
    if (channel > 0) track_flush_behind(channel);
}

// Works in two passes, data before folders. With files a/x, a/y and b/z, three channels are
// settled, then two folders are flushed.
void flush_work_files(const int32_t* channels, const std::string* names, int count,
                      Reporter& reporter) {
    for (int i = 0; i < count; ++i) {
        if (channels[i] <= 0) continue;
        if (settle_flush_behind(channels[i]) != 0)
            fail_on_write_error(channels[i], names[i].c_str(), reporter);
    }
    std::vector<std::string> folders;
    for (int i = 0; i < count; ++i) {
        if (channels[i] <= 0) continue;
        std::string folder = platform_folder_of(names[i].c_str());
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        // A folder that fails is reported under the first file found in it, as later files of that
        // folder are skipped.
        if (platform_flush_folder(folder) != 0)
            fail_on_write_error(channels[i], names[i].c_str(), reporter);
        folders.push_back(std::move(folder));
    }
}

void close_work_file(int32_t channel) {
    if (channel <= 0) return;
    // Untracking comes before the close, because the system may give the freed descriptor number
    // to the next file opened.
    untrack_flush_behind(channel);
    platform_close(channel);
}

void write_or_fail(int32_t channel, const void* bytes, int64_t count, const char* what,
                   Reporter& reporter) {
    // Comparing with count catches a partial write as well as an error return.
    if (platform_write(channel, bytes, count) != count)
        fail_on_write_error(channel, what, reporter);
}
