// An ordax sort run by the engine: its order, reporter, checkpoint policy and work places.
//
// The engine gives sort(1)'s bytes today only for part of ordax's jobs (see the requests in the
// engine's notes): one regular, non-empty input of LF lines holding no CR and no 0x1A byte,
// sorted with the last resort (no -s, -u), without -z, -m, -c or --debug, written to -o or to
// a standard output that is no regular file. engine_runs_job says
// whether a job is of that kind; the others take the stand-in sort until the engine grows.
#include "programs/ordax/ordax_engine_job.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/job.h"
#include "files/file_access.h"
#include "merge/merge_phase.h"
#include "platform/exit.h"
#include "platform/file_io.h"
#include "platform/thread_pool.h"
#include "programs/ordax/ordax_order.h"
#include "sortphase/sort_phase.h"

namespace {

// ordax's words for the engine's failures; notes and warnings say nothing.
class OrdaxReporter final : public Reporter {
public:
    void note(const Report&) override {}
    void warn(const Report&) override {}

protected:
    [[noreturn]] void failed(const Report& report) override {
        const std::string name =
            report.name != nullptr ? quote_file_name(report.name) : std::string("'standard output'");
        const char* why = report.error != 0 ? std::strerror(report.error) : "failed";
        switch (report.kind) {
            case ReportKind::kOpenFailed:
            case ReportKind::kSortInputNotFile:
                fatal(2, "ordax: cannot read: %s: %s\n", name.c_str(), why);
            case ReportKind::kReadFailed:
                fatal(2, "ordax: read failed: %s: %s\n", name.c_str(), why);
            case ReportKind::kCreateFailed:
            case ReportKind::kOutputBusy:
            case ReportKind::kOutputLinkRefused:
                fatal(2, "ordax: open failed: %s: %s\n", name.c_str(), why);
            case ReportKind::kWriteFailed:
                fatal(2, "ordax: write failed: %s: %s\n", name.c_str(), why);
            case ReportKind::kInsufficientMemory:
            case ReportKind::kMergeInputMemory:
            case ReportKind::kMergeOutputMemory:
                fatal(2, "ordax: memory exhausted\n");
            default:
                fatal(2, "ordax: the sort failed (%d)\n", static_cast<int>(report.kind));
        }
    }
};

class NoCheckpoint final : public CheckpointPolicy {
public:
    void phase_started(JobPhase) override {}
    void save() override {}
    void discard() override {}
};

// Work files in a private directory of their own under -T, $TMPDIR or /tmp, removed at the end.
class TemporaryPlaces final : public WorkPlaces {
public:
    explicit TemporaryPlaces(const OrdaxOptions& options) {
        std::string parent = "/tmp";
        if (!options.temporary_directories.empty())
            parent = options.temporary_directories.front();
        else if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir)
            parent = tmpdir;
        folder_ = parent + "/ordax-XXXXXX";
        if (mkdtemp(folder_.data()) == nullptr)
            fatal(2, "ordax: cannot create temporary file in %s: %s\n",
                  quote_file_name(parent).c_str(), std::strerror(errno));
    }
    ~TemporaryPlaces() override {
        for (int set = 0; set < 2; ++set)
            for (int index = 0; index < kMaxWorkFiles; ++index)
                if (made_[set][index]) platform_remove(name(set, index).c_str());
        rmdir(folder_.c_str());
    }
    void prepare_strings(int, int64_t) override {}
    void prepare_merge(int, int64_t) override {}
    void prepare_output(int64_t, std::string&) override {}
    std::string name(int set, int index) const override {
        return folder_ + "/" + std::to_string(set) + std::to_string(index);
    }
    int32_t create(int set, int index, Reporter& reporter) override {
        made_[set][index] = true;
        return create_output_file(name(set, index).c_str(), reporter);
    }
    bool created(int set, int index) const override { return made_[set][index]; }
    void remove(int set, int index) override {
        platform_remove(name(set, index).c_str());
        made_[set][index] = false;
    }
    void release(int, int) override {}
    bool place_output(int strings, int order, int, std::string&) override {
        return strings <= order;
    }
    void pass_done() override {}

private:
    std::string folder_;
    bool made_[2][kMaxWorkFiles] = {};
};

// True when the file holds LF lines and no CR or 0x1A byte, looked for on every thread.
bool plain_lines(const char* path, int64_t size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    void* mapped = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) return false;
    const char* bytes = static_cast<const char*>(mapped);
    constexpr int64_t kPiece = 16 << 20;
    const int64_t pieces = (size + kPiece - 1) / kPiece;
    std::atomic<bool> plain{true};
    parallel_for(pieces, [&](int64_t piece) {
        const int64_t start = piece * kPiece;
        const size_t length = static_cast<size_t>(std::min(kPiece, size - start));
        if (std::memchr(bytes + start, '\r', length) != nullptr ||
            std::memchr(bytes + start, 0x1A, length) != nullptr)
            plain = false;
    });
    // Without any LF the engine would write its lines with CR LF.
    const bool has_line_end = std::memchr(bytes, '\n', static_cast<size_t>(size)) != nullptr;
    munmap(mapped, static_cast<size_t>(size));
    return plain && has_line_end;
}

// Bytes of the longest line of the file.
int64_t longest_line(const char* path, int64_t size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return size;
    void* mapped = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) return size;
    const char* bytes = static_cast<const char*>(mapped);
    int64_t longest = 0;
    int64_t at = 0;
    while (at < size) {
        const void* end = std::memchr(bytes + at, '\n', static_cast<size_t>(size - at));
        int64_t stop = end ? static_cast<const char*>(end) - bytes : size;
        longest = std::max(longest, stop - at);
        at = stop + 1;
    }
    munmap(mapped, static_cast<size_t>(size));
    return longest;
}

}  // namespace

bool engine_runs_job(const OrdaxOptions& options, const std::vector<std::string>& names) {
    if (options.merge || options.check != CheckMode::kNone || options.debug || options.stable ||
        options.unique || options.zero_terminated || names.size() != 1 || names[0] == "-")
        return false;
    struct stat status {};
    // The engine opens its output by name: standard output reopened through /dev/stdout would
    // truncate a file it is redirected to (losing what stands before, and all of it under >>).
    if (!options.output && (fstat(1, &status) != 0 || S_ISREG(status.st_mode))) return false;
    if (stat(names[0].c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0)
        return false;
    if (!plain_lines(names[0].c_str(), status.st_size)) return false;
    // The engine's buffers do not grow past -S for a long line, as sort(1)'s do: small -S
    // figures go to the stand-in when a line would not fit.
    if (options.buffer_size.bytes > 0 && !options.buffer_size.percent)
        return longest_line(names[0].c_str(), status.st_size) * 16 <=
               static_cast<int64_t>(options.buffer_size.bytes);
    return true;
}

int run_engine_job(const OrdaxOptions& options, const std::string& input) {
    std::unique_ptr<RecordOrder> order = record_order_of(options);
    OrdaxReporter reporter;
    NoCheckpoint checkpoint;
    TemporaryPlaces places(options);
    char* absolute = realpath(input.c_str(), nullptr);
    JobDescription job;
    job.format.record_length = 0;
    job.inputs = {absolute != nullptr ? absolute : input};
    std::free(absolute);
    job.output = options.output ? *options.output : "/dev/stdout";
    if (job.output[0] != '/') {
        char* folder = getcwd(nullptr, 0);
        job.output = std::string(folder != nullptr ? folder : ".") + "/" + job.output;
        std::free(folder);
    }
    job.order = order.get();
    job.method = SortMethod::kQuick;
    // -S as the engine's share figure: a percentage (1-100), or kilobytes above 100.
    if (options.buffer_size.bytes > 0) {
        const uint64_t figure = options.buffer_size.percent
                                    ? std::min<uint64_t>(options.buffer_size.bytes, 100)
                                    : std::max<uint64_t>(options.buffer_size.bytes / 1024, 101);
        job.memory.use_figure = static_cast<int32_t>(std::min<uint64_t>(figure, INT32_MAX));
    }
    job.reporter = &reporter;
    job.checkpoint = &checkpoint;
    job.work = &places;
    if (run_sort_phase(job) == 1) run_merge_phase(job);
    return 0;
}
