// An ordax command line as a job of the engine.
//
// The description asks for sort(1)'s ways everywhere the original system's differ: lines end at
// one byte (LF, or NUL with -z) and CR and 0x1A are data; equal lines come in input order, and
// with -u only the first of them is written; the inputs are read once, one after the other,
// files, pipes and standard input alike; names are Linux paths as they stand; standard output
// is written through its descriptor; a long line makes the buffers grow; -S is the share in
// bytes, --parallel the threads. The engine's names are the given ones made absolute or "./"
// relative, so that none begins with ':' (the user exit's mark); the messages name the files as
// the user gave them.
#include "programs/ordax/ordax_engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "engine/job.h"
#include "files/file_access.h"
#include "files/output_file.h"
#include "merge/merge_engine.h"
#include "merge/merge_phase.h"
#include "platform/exit.h"
#include "platform/file_io.h"
#include "platform/file_names.h"
#include "platform/memory_info.h"
#include "platform/temporary_files.h"
#include "programs/ordax/ordax_order.h"
#include "records/key_compare.h"
#include "records/record_reader.h"
#include "records/sort_inputs.h"
#include "sortphase/order_check.h"
#include "sortphase/sort_phase.h"

namespace {

// GNU sort's default --batch-size.
constexpr int kDefaultBatch = 16;
// The most work files a sort phase deals its strings to.
constexpr int kMostSortFiles = 9;
// A -S share is raised, for inputs whose size is known, until they need no more loads than
// this: far fewer than the strings a merge can describe.
constexpr int64_t kMostLoads = 256;
// The read-back of --debug's sorted lines: buffers and their bytes.
constexpr int kAnnotateBuffers = 4;
constexpr int64_t kAnnotateBufferBytes = 1 << 20;

// Where the work files go: the -T folders in turn, else $TMPDIR, else /tmp.
class Places final : public WorkPlaces {
public:
    explicit Places(const OrdaxOptions& options) {
        folders_ = options.temporary_directories;
        if (folders_.empty()) {
            const char* tmpdir = std::getenv("TMPDIR");
            folders_.push_back(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp");
        }
    }
    // Defined below: the folders' names as the engine takes them.
    static std::string engine_folder(const std::string& folder);
    ~Places() override {
        for (auto& set : paths_)
            for (std::string& path : set)
                if (!path.empty()) platform_remove_temporary(path);
    }

    void prepare_strings(int, int64_t) override {}
    void prepare_merge(int, int64_t) override {}
    void prepare_output(int64_t, std::string&) override {}
    std::string name(int set, int index) const override { return paths_[set][index]; }
    int32_t create(int set, int index, Reporter&) override {
        std::string& path = paths_[set][index];
        if (!path.empty()) platform_remove_temporary(path);
        return create_temporary(&path);
    }
    bool created(int set, int index) const override { return !paths_[set][index].empty(); }
    void remove(int set, int index) override {
        platform_remove_temporary(paths_[set][index]);
        paths_[set][index].clear();
    }
    void release(int, int) override {}
    bool place_output(int strings, int order, int, std::string&) override {
        return strings <= order;
    }
    void pass_done() override {}

    // A new private file in the next folder; a failure ends the program as sort(1) words it.
    int create_temporary(std::string* path) {
        const std::string& folder = folders_[next_++ % folders_.size()];
        const int fd = platform_create_temporary(engine_folder(folder), "ordax", path);
        if (fd < 0) {
            const int error = errno;
            fatal(2, "ordax: cannot create temporary file in %s: %s\n",
                  quote_file_name(folder, true).c_str(), std::strerror(error));
        }
        return fd;
    }

    // The work file open on channel, or "".
    std::string file_of(int32_t channel) const {
        struct stat open_file;
        if (fstat(channel, &open_file) != 0) return std::string();
        for (const auto& set : paths_) {
            for (const std::string& path : set) {
                struct stat named;
                if (!path.empty() && stat(path.c_str(), &named) == 0 &&
                    named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino)
                    return path;
            }
        }
        return std::string();
    }

private:
    std::vector<std::string> folders_;
    size_t next_ = 0;
    std::string paths_[2][kMaxMergeInputs];
};

// sort(1)'s messages for the engine's failures, all with status 2; notes and warnings say
// nothing.
class Messages final : public Reporter {
public:
    Messages(const Places& places, std::map<std::string, std::string> given, std::string output,
             bool checking, std::function<void(const Report&)> noted)
        : places_(places), given_(std::move(given)), output_(std::move(output)),
          checking_(checking), noted_(std::move(noted)) {}

    void note(const Report& report) override {
        if (noted_) noted_(report);
    }
    void warn(const Report&) override {}

protected:
    [[noreturn]] void failed(const Report& report) override {
        const char* why = std::strerror(report.error);
        switch (report.kind) {
            case ReportKind::kOpenFailed:
            case ReportKind::kSortInputNotFile:
            case ReportKind::kNotOwnFile:
            case ReportKind::kWorkFileInTheWay:
                // sort(1) opens a file to check before it reads, and says so.
                fatal(2, "ordax: %s: %s: %s\n", checking_ ? "open failed" : "cannot read",
                      named(report.name).c_str(), report.text != nullptr ? report.text : why);
            case ReportKind::kReadFailed:
                fatal(2, "ordax: read failed: %s: %s\n", named(report.name).c_str(), why);
            case ReportKind::kCreateFailed:
            case ReportKind::kOutputBusy:
            case ReportKind::kOutputFolderNotWritable:
                fatal(2, "ordax: open failed: %s: %s\n", named(report.name).c_str(), why);
            case ReportKind::kOutputLinkRefused:
                fatal(2, "ordax: open failed: %s: %s\n", named(report.name).c_str(),
                      std::strerror(EACCES));
            case ReportKind::kWriteFailed: {
                // A reader that went away ends ordax as the signal would, without a word.
                if (report.error == EPIPE && broken_pipe_ends_program()) end_as_broken_pipe();
                const std::string work = places_.file_of(static_cast<int32_t>(report.figures[0]));
                fatal(2, "ordax: write failed: %s: %s\n",
                      work.empty() ? output_.c_str() : quote_file_name(work).c_str(), why);
            }
            case ReportKind::kInsufficientMemory:
            case ReportKind::kMergeInputMemory:
            case ReportKind::kMergeOutputMemory:
                fatal(2, "ordax: memory exhausted\n");
            case ReportKind::kTooManyStrings:
            case ReportKind::kStringsOverflowed:
            case ReportKind::kTooManyStringsToMerge:
                fatal(2, "ordax: the input needs more than %d sorted runs in temporary files: "
                         "give -S more memory\n",
                      kMaxStrings);
            default:
                fatal(2, "ordax: the sort failed (report %d)\n", static_cast<int>(report.kind));
        }
    }

private:
    // A file as the user named it; the output when the engine names none.
    std::string named(const char* name) const {
        if (name == nullptr) return output_;
        const auto found = given_.find(name);
        return quote_file_name(found != given_.end() ? found->second : std::string(name));
    }

    const Places& places_;
    std::map<std::string, std::string> given_;  // engine name -> the name given
    std::string output_;                        // the output as messages name it
    bool checking_;                             // -c, -C
    std::function<void(const Report&)> noted_;  // a record job's ear for the notes
};

class NoCheckpoints final : public CheckpointPolicy {
public:
    bool keeps_state() const override { return false; }
    void phase_started(JobPhase) override {}
    void save() override {}
    void discard() override {}
};

// A name the engine takes literally and never as a user exit: "-" for standard input,
// absolute paths as they are, relative ones behind "./".
std::string engine_name(const std::string& name) {
    if (name == kStandardInputName || name.empty() || name[0] == '/') return name;
    return "./" + name;
}

std::string Places::engine_folder(const std::string& folder) { return engine_name(folder); }

// -S as bytes: a share of the physical memory, or bytes; -1 when not given. For inputs whose
// size is known, a share too small for them to be sorted in at most kMostLoads loads is raised
// to that (the engine's merge describes a bounded number of sorted runs).
int64_t share_bytes(const OrdaxOptions& options, const std::vector<std::string>& inputs) {
    if (options.buffer_size.bytes == 0) return -1;
    int64_t bytes = static_cast<int64_t>(std::min<uint64_t>(options.buffer_size.bytes, INT64_MAX));
    if (options.buffer_size.percent) {
        int64_t physical = 0;
        int64_t resident = 0;
        if (!query_memory(physical, resident)) return -1;
        bytes = static_cast<int64_t>(static_cast<long double>(physical) *
                                     static_cast<long double>(options.buffer_size.bytes) / 100);
    }
    const FileNameScope names(true);
    const int64_t size = stream_inputs_size(inputs);
    if (size > 0) bytes = std::max(bytes, size / kMostLoads * 3 / 2);
    return bytes;
}

// True when the output is the file one of the inputs is read from (standard input included):
// the sorted lines then replace the only copy of the data.
bool output_replaces_an_input(const std::string& output, const std::vector<std::string>& inputs) {
    struct stat target;
    if (stat(output.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return false;
    for (const std::string& name : inputs) {
        struct stat input;
        const int found =
            name == kStandardInputName ? fstat(STDIN_FILENO, &input) : stat(name.c_str(), &input);
        if (found == 0 && input.st_dev == target.st_dev && input.st_ino == target.st_ino)
            return true;
    }
    return false;
}

}  // namespace

struct OrdaxEngine::Parts {
    Parts(const OrdaxOptions& given_options, const std::vector<std::string>& inputs,
          const LineOrder& line_order, const RecordJobParts& record)
        : options(given_options),
          places(options),
          order(record.order != nullptr ? nullptr : record_order_of(options, line_order)) {
        std::map<std::string, std::string> given;
        for (const std::string& name : inputs) {
            job.inputs.push_back(engine_name(name));
            given[job.inputs.back()] = name;
        }
        std::string output = "'standard output'";
        if (options.output) {
            job.output = engine_name(*options.output);
            given[job.output] = *options.output;
            output = quote_file_name(*options.output);
        } else {
            job.output = "standard output";
            job.standard_output = true;
        }
        messages = std::make_unique<Messages>(places, std::move(given), output,
                                              options.check != CheckMode::kNone, record.noted);
        job.format = record.format;
        job.format.lines = plain_lines(options.zero_terminated ? '\0' : '\n');
        job.order = record.order != nullptr ? record.order : order.get();
        job.method = options.merge ? SortMethod::kMergeOnly : SortMethod::kQuick;
        job.ties = options.unique ? Ties::kFirstOnly : Ties::kInputOrder;
        job.memory.bytes = share_bytes(options, job.inputs);
        job.threads = static_cast<int>(std::min<uint64_t>(options.parallel, INT32_MAX));
        job.reporter = messages.get();
        job.checkpoint = record.checkpoint != nullptr ? record.checkpoint : &checkpoints;
        job.work = record.work != nullptr ? record.work : &places;
        job.stream_inputs = true;
        job.literal_names = true;
        job.grow_buffers = true;
        // Renamed into place when whole, and written out by the system, as sort(1)'s; but one
        // that replaces an input, or the output of a job that can be resumed, is on the disk
        // before it takes the name, so that a crash of the system leaves the old data or the
        // whole new one.
        job.output_to_disk = job.checkpoint->keeps_state() ||
                             (options.output && output_replaces_an_input(*options.output, inputs));
        const int batch =
            options.batch_size > 0
                ? static_cast<int>(std::min<uint64_t>(options.batch_size, kMaxMergeInputs))
                : kDefaultBatch;
        job.state.merge_order =
            options.merge ? std::min(batch, kMaxMergeInputs) : std::min(batch, kMostSortFiles);
        if (record.resumed != nullptr) job.state = *record.resumed;
        if (record.prepared) record.prepared(job);
    }

    void run() {
        if (job.method != SortMethod::kMergeOnly) {
            if (job.state.merging || run_sort_phase(job) == 1) run_merge_phase(job);
            return;
        }
        // A merge describes at most kMaxStrings inputs: more are merged in groups into
        // temporary files first, in order, which the last merge takes as its inputs.
        std::vector<std::string> inputs = job.inputs;
        bool temporary = false;  // the inputs are ordax's own temporary files
        auto forget = [&] {
            if (temporary)
                for (const std::string& path : inputs) platform_remove_temporary(path);
        };
        while (inputs.size() > static_cast<size_t>(kMaxStrings)) {
            std::vector<std::string> merged;
            for (size_t first = 0; first < inputs.size(); first += kMaxStrings) {
                const size_t last = std::min(inputs.size(), first + kMaxStrings);
                std::string path;
                platform_close(places.create_temporary(&path));
                JobDescription group = job;
                group.inputs.assign(inputs.begin() + static_cast<ptrdiff_t>(first),
                                    inputs.begin() + static_cast<ptrdiff_t>(last));
                group.output = path;
                group.standard_output = false;
                group.output_to_disk = false;
                merge(group);
                merged.push_back(path);
            }
            forget();
            inputs.swap(merged);
            temporary = true;
        }
        job.inputs = inputs;
        merge(job);
        forget();
    }

    // Runs a merge-only job over its inputs.
    static void merge(JobDescription& merge_job) {
        JobState& state = merge_job.state;
        state.strings = static_cast<int>(merge_job.inputs.size());
        for (int i = 0; i < state.strings; ++i) state.string_counts[i] = kUnknownStringCount;
        state.merging = true;
        run_merge_phase(merge_job);
    }

    const OrdaxOptions& options;
    Places places;
    std::unique_ptr<Messages> messages;
    NoCheckpoints checkpoints;
    std::unique_ptr<RecordOrder> order;
    JobDescription job;
};

OrdaxEngine::OrdaxEngine(const OrdaxOptions& options, const std::vector<std::string>& inputs,
                         const LineOrder& order, const RecordJobParts& parts)
    : parts_(std::make_unique<Parts>(options, inputs, order, parts)) {}

OrdaxEngine::~OrdaxEngine() = default;

void OrdaxEngine::sort() { parts_->run(); }

void OrdaxEngine::sort_annotated(
    const std::function<void(const char*, int64_t, std::string&)>& annotate) {
    JobDescription& job = parts_->job;
    Reporter& reporter = *job.reporter;
    const bool to_standard_output = job.standard_output;
    const std::string output = job.output;
    std::string sorted;
    platform_close(parts_->places.create_temporary(&sorted));
    job.standard_output = false;
    job.output = sorted;
    parts_->run();

    const FileNameScope names(true);
    const int32_t in = open_input_file(sorted.c_str(), kReadBinaryFlags, reporter);
    const int32_t out =
        to_standard_output ? open_standard_output(reporter) : open_output(output.c_str(), reporter);
    char* buffers[kMaxTextBuffers] = {};
    for (int i = 0; i < kAnnotateBuffers; ++i) {
        buffers[i] = static_cast<char*>(std::malloc(kAnnotateBufferBytes + kRecordSlack));
        if (buffers[i] == nullptr) reporter.fail({ReportKind::kInsufficientMemory});
    }
    int64_t capacity = kAnnotateBuffers * kAnnotateBufferBytes / 8;
    std::vector<RecordEntry> table(static_cast<size_t>(capacity));
    RecordReader reader(sorted.c_str(), reporter, job.format.lines, true);
    std::string annotated;
    auto write_annotated = [&] {
        write_or_fail(out, annotated.data(), static_cast<int64_t>(annotated.size()), "", reporter);
        annotated.clear();
    };
    int64_t longest = 0;
    int64_t bytes = 0;
    for (;;) {
        int64_t count = 0;
        const int result = reader.read(table.data(), &count, buffers, kAnnotateBufferBytes, in, 0,
                                       false, &capacity, &longest, &bytes);
        for (int64_t r = 1; r <= count; ++r) {
            annotate(table[r].text, table[r].length, annotated);
            if (static_cast<int64_t>(annotated.size()) >= kAnnotateBufferBytes) write_annotated();
        }
        if (result == -1) break;
    }
    write_annotated();
    for (char* buffer : buffers) std::free(buffer);
    platform_close(in);
    commit_output(out, reporter);
    platform_remove_temporary(sorted);
}

bool OrdaxEngine::check(int64_t* number, std::string* text) {
    const Disorder disorder = find_disorder(parts_->job);
    if (!disorder.found) return true;
    *number = disorder.number;
    *text = disorder.text;
    return false;
}
