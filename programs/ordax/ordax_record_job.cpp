// An ordax record job: the inputs read into records of their form, named keys given their
// place, the records sorted, merged or checked in the record order, and the output written in
// the form it was read in (a header first, a table's header and end byte around the records,
// the memo file beside a sorted table).
#include "programs/ordax/ordax_record_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "engine/job.h"
#include "platform/cpu_info.h"
#include "platform/exit.h"
#include "platform/output_writer.h"
#include "programs/ordax/ordax_engine.h"
#include "programs/ordax/ordax_order.h"
#include "programs/ordax/ordax_record_input.h"
#include "programs/ordax/ordax_record_options.h"
#include "programs/ordax/ordax_record_stats.h"
#include "programs/ordax/ordax_resume.h"

namespace {

struct Record {
    const char* text;
    int64_t length;
    uint64_t prefix;
};

// Where the output goes: standard output, or -o's file written beside it and renamed over it
// once whole (a device or FIFO written in place).
class RecordOutput {
public:
    explicit RecordOutput(const std::optional<std::string>& name) {
        if (!name) return;
        name_ = *name;
        OutputRefusal refusal;
        writer_ = OutputWriter::open(name_, &refusal);
        if (writer_ == nullptr) fail_on_file("open failed", name_, refusal.error);
        fd_ = writer_->descriptor();
    }

    void put(const char* bytes, size_t length) {
        if (buffer_.size() + length > kFlushAt) flush();
        buffer_.append(bytes, length);
    }
    void put(const std::string& bytes) { put(bytes.data(), bytes.size()); }

    int64_t written() const { return written_ + static_cast<int64_t>(buffer_.size()); }

    void finish() {
        flush();
        if (writer_ != nullptr && writer_->commit() != 0)
            fail_on_file("write failed", name_, errno);
    }

private:
    static constexpr size_t kFlushAt = 1 << 20;

    void flush() {
        size_t at = 0;
        while (at < buffer_.size()) {
            ssize_t wrote = write(fd_, buffer_.data() + at, buffer_.size() - at);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0) {
                if (name_.empty())
                    fatal(2, "ordax: write failed: 'standard output': %s\n", std::strerror(errno));
                fail_on_file("write failed", name_, errno);
            }
            at += static_cast<size_t>(wrote);
        }
        written_ += static_cast<int64_t>(buffer_.size());
        buffer_.clear();
    }

    std::string name_;
    OutputWriter* writer_ = nullptr;  // -o's writer; standard output is written as it stands
    int fd_ = 1;
    int64_t written_ = 0;
    std::string buffer_;
};

// Copies a table's memo file beside its sorted output, whole or not at all.
void copy_memo(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fail_on_file("cannot read", from, errno);
    RecordOutput out(to);
    char buffer[1 << 16];
    while (true) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail_on_file("read failed", from, errno);
        if (got == 0) break;
        out.put(buffer, static_cast<size_t>(got));
    }
    close(in);
    out.finish();
}

// The memo file of the input table, found as named or in the other case of its extension.
std::string existing_memo(const std::string& table, uint8_t version) {
    std::string memo = dbase_memo_name(table, version);
    if (access(memo.c_str(), F_OK) == 0) return memo;
    const size_t dot = memo.rfind('.');
    for (size_t i = dot + 1; i < memo.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(memo[i]);
        memo[i] = static_cast<char>(std::isupper(c) ? std::tolower(c) : std::toupper(c));
    }
    return access(memo.c_str(), F_OK) == 0 ? memo : dbase_memo_name(table, version);
}

// Gives the named keys their place: by the table's fields, or by the header's columns, which
// must place each name alike in every input. False when no input has a header to name them by
// (the inputs are empty: there is nothing to order).
bool resolve_names(OrdaxOptions& options, const RecordLayoutOfJob& layout,
                   const std::vector<RecordInput>& inputs, bool utf8) {
    RecordLayout names;
    names.table = layout.table;
    auto resolve = [&](const std::string& name) {
        std::string refusal = resolve_record_keys(options, names, utf8);
        if (refusal.empty()) return;
        if (name.empty()) fatal(2, "ordax: %s", refusal.c_str());
        fatal(2, "ordax: %s: %s", quote_file_name(name).c_str(), refusal.c_str());
    };
    if (options.records.named_keys.empty() || layout.table || !layout.csv || !layout.header) {
        resolve(layout.table ? inputs.front().name : std::string());
        return true;
    }
    const RecordInput* first = nullptr;
    std::vector<RecordKey> first_keys;
    for (const RecordInput& input : inputs) {
        if (!input.header) continue;
        names.columns = csv_column_names(layout.csv_format, input.header->text,
                                         static_cast<size_t>(input.header->length));
        resolve(input.name);
        if (first == nullptr) {
            first = &input;
            first_keys = options.records.keys;
            continue;
        }
        for (size_t i = 0; i < first_keys.size(); ++i)
            if (!first_keys[i].typed &&
                first_keys[i].field.start_field != options.records.keys[i].field.start_field)
                fatal(2, "ordax: %s: its header places the named columns elsewhere than %s's\n",
                      quote_file_name(input.name).c_str(), quote_file_name(first->name).c_str());
    }
    return first != nullptr;
}

int check_records(const OrdaxOptions& options, const RecordOrder& order, const RecordInput& input,
                  bool header) {
    int64_t number = header && input.header ? 1 : 0;
    for (size_t i = 0; i < input.records.size(); ++i) {
        ++number;
        if (i == 0) continue;
        const RecordSpan& before = input.records[i - 1];
        const RecordSpan& record = input.records[i];
        int diff = order.compare(before.text, before.length, record.text, record.length);
        if (diff < 0 || (options.unique && diff == 0)) {
            if (options.check == CheckMode::kDiagnose) {
                std::string message = "ordax: " + quote_file_name(input.name) + ":" +
                                      std::to_string(number) + ": disorder: ";
                message.append(record.text, static_cast<size_t>(record.length));
                message.push_back('\n');
                std::fwrite(message.data(), 1, message.size(), stderr);
            }
            return 1;
        }
    }
    return 0;
}

// Passes the checkpoints on, noting the strings the sort phase left for the statistics.
struct StringCounter final : CheckpointPolicy {
    explicit StringCounter(CheckpointPolicy* inner) : inner(inner) {}
    bool keeps_state() const override { return inner != nullptr && inner->keeps_state(); }
    void phase_started(JobPhase phase) override {
        if (inner) inner->phase_started(phase);
    }
    void save() override {
        if (job != nullptr && job->state.merging && strings == 0) strings = job->state.strings;
        if (inner) inner->save();
    }
    void discard() override {
        if (inner) inner->discard();
    }
    CheckpointPolicy* inner;
    const JobDescription* job = nullptr;
    int64_t strings = 0;
};

// The record jobs the engine runs today: one regular file sorted (no -m or -c), of
// fixed records, a dBase table, or lines. A header (--header) is the first record, which the
// engine keeps apart and writes first; CSV goes when each of its records is one line.
bool engine_takes(const OrdaxOptions& options, const std::vector<std::string>& names,
                  const RecordLayoutOfJob& layout, std::string& header) {
    const RecordRequest& request = options.records;
    if (options.merge || options.check != CheckMode::kNone || names.size() != 1 ||
        names[0] == "-" || request.crlf)
        return false;
    // A resumed job writes its output again: whole, under -o's name, never after what a
    // killed run left on standard output.
    if (request.resume_dir && !options.output) return false;
    struct stat status{};
    if (stat(names[0].c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0)
        return false;
    if (layout.table) return true;
    if (layout.record_size > 0) {
        if (!layout.header) return true;
        if (status.st_size <= layout.record_size) return false;
        int fd = open(names[0].c_str(), O_RDONLY | O_CLOEXEC);
        header.resize(static_cast<size_t>(layout.record_size));
        const bool read_whole =
            fd >= 0 && read(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size());
        if (fd >= 0) close(fd);
        return read_whole;
    }
    if (layout.csv && !csv_records_are_lines(names[0], layout)) return false;
    if (!layout.header) return true;
    // The header and its line end; a file of nothing but a header sorts in memory.
    if (header_record_bytes(names[0], layout, header) < 0 ||
        static_cast<int64_t>(header.size()) + 1 >= status.st_size)
        return false;
    header.push_back(layout.end_byte);
    return true;
}

// The job on the engine, resumable when --resume-dir asks: the state and work files in DIR.
void run_on_engine(OrdaxOptions& options, const std::string& input, const RecordLayoutOfJob& layout,
                   const std::string& header, RecordStats& stats, bool utf8) {
    RecordLayout names;
    names.table = layout.table;
    if (layout.csv && layout.header) {
        const size_t text = header.size() - (layout.record_size > 0 ? 0 : 1);
        names.columns = csv_column_names(layout.csv_format, header.data(), text);
    }
    if (std::string refusal = resolve_record_keys(options, names, utf8); !refusal.empty()) {
        if (layout.table) fatal(2, "ordax: %s: %s", quote_file_name(input).c_str(), refusal.c_str());
        fatal(2, "ordax: %s", refusal.c_str());
    }
    RecordJobParts parts;
    if (layout.table) {
        parts.format.record_length = static_cast<int16_t>(layout.table->record_length);
        parts.format.dbase_version = layout.table->version;
    } else {
        parts.format.record_length = static_cast<int16_t>(layout.record_size);
        parts.format.header_length = static_cast<int64_t>(header.size());
    }
    std::optional<ResumeDirectory> resume;
    if (options.records.resume_dir) {
        resume.emplace(options, input, options.output ? absolute_path(*options.output) : "-");
        if (resume->random_source()) options.random_source = *resume->random_source();
        parts.checkpoint = &*resume;
        parts.work = &*resume;
        parts.resumed = resume->resumed();
    }
    const LineOrder line_order = line_order_of(options);
    std::unique_ptr<RecordOrder> order = record_order_of(options, line_order);
    parts.order = order.get();
    // The strings the sort phase left: the first checkpoint of a merge counts them.
    StringCounter counter(parts.checkpoint);
    parts.checkpoint = &counter;
    parts.prepared = [&](JobDescription& job) {
        counter.job = &job;
        if (resume) resume->watch(job);
    };
    parts.noted = [&](const Report& report) { stats.engine_note(report); };
    struct stat status{};
    const int64_t size = stat(input.c_str(), &status) == 0 ? status.st_size : 0;
    if (layout.table)
        stats.engine_input(layout.table->record_count, size);
    else
        stats.engine_input(layout.record_size > 0 ? size / layout.record_size : -1, size);
    stats.phase_done(RecordStats::kRead);
    OrdaxEngine(options, {input}, line_order, parts).sort();
    int threads = 1;
    if (order->thread_safe()) {
        const ThreadCountScope asked(
            static_cast<int>(std::min<uint64_t>(options.parallel, INT32_MAX)));
        threads = thread_count();
    }
    stats.sorted_by(counter.strings, 0, threads);
    if (resume) resume->finish();
}

}  // namespace

std::optional<int> run_record_job(OrdaxOptions options, const std::vector<std::string>& names) {
    const RecordRequest& request = options.records;
    RecordLayoutOfJob layout = inspect_inputs(options, names);
    if (!request.beyond_lines() && !request.needs_record_order() && !request.stats &&
        !request.resume_dir && !layout.table)
        return std::nullopt;
    const bool utf8 = current_option_environment().utf8_quotes;
    RecordStats stats(options, layout);
    if (layout.table && layout.table->version != 0x03 && layout.table->version != 0x02 &&
        names.size() > 1 && options.check == CheckMode::kNone)
        fatal(2, "ordax: tables with memo files cannot be %s into one: each record points into "
                 "its own table's memo file\n",
              options.merge ? "merged" : "sorted");

    // A memo file that cannot be read is found before anything is written.
    std::string memo_in;
    std::string memo_out;
    if (layout.table && options.output && options.check == CheckMode::kNone) {
        memo_out = dbase_memo_name(*options.output, layout.table->version);
        if (!memo_out.empty()) {
            memo_in = existing_memo(names.front(), layout.table->version);
            if (access(memo_in.c_str(), R_OK) != 0) fail_on_file("cannot read", memo_in, errno);
            struct stat a{};
            struct stat b{};
            if (stat(memo_in.c_str(), &a) == 0 && stat(memo_out.c_str(), &b) == 0 &&
                a.st_dev == b.st_dev && a.st_ino == b.st_ino)
                memo_out.clear();  // sorted in place: the memo file is already beside it
        }
    }

    if (std::string header; engine_takes(options, names, layout, header)) {
        run_on_engine(options, names.front(), layout, header, stats, utf8);
        if (!memo_out.empty()) copy_memo(memo_in, memo_out);
        stats.report();
        return 0;
    }
    if (request.resume_dir)
        fatal(2, "ordax: --resume-dir resumes a sort of one regular file (fixed records, a dBase "
                 "table, lines, or CSV records of one line each) written to -o, without "
                 "--crlf; this job runs in memory and cannot be resumed\n");

    std::vector<RecordInput> inputs;
    inputs.reserve(names.size());
    for (const std::string& name : names) {
        inputs.push_back(read_record_input(name, layout));
        stats.read(inputs.back());
    }
    if (!resolve_names(options, layout, inputs, utf8)) {
        // Empty inputs: no header, no record, nothing to write.
        RecordOutput output(options.output);
        output.finish();
        return 0;
    }
    std::unique_ptr<RecordOrder> order = record_order_of(options);
    stats.phase_done(RecordStats::kRead);
    if (options.check != CheckMode::kNone)
        return check_records(options, *order, inputs.front(), layout.header);

    std::vector<std::vector<Record>> per_input(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        for (const RecordSpan& span : inputs[i].records)
            per_input[i].push_back({span.text, span.length,
                                    order->has_prefix() ? order->prefix(span.text, span.length)
                                                        : kNoPrefix});
    auto before = [&](const Record& a, const Record& b) {
        const int by_prefix = prefix_order(a.prefix, b.prefix);
        if (by_prefix != 0) return by_prefix > 0;
        return order->compare(a.text, a.length, b.text, b.length) > 0;
    };
    std::vector<Record> records;
    if (options.merge) {
        for (const std::vector<Record>& input : per_input) {
            std::vector<Record> next;
            next.reserve(records.size() + input.size());
            std::merge(records.begin(), records.end(), input.begin(), input.end(),
                       std::back_inserter(next), before);
            records.swap(next);
        }
    } else {
        for (std::vector<Record>& input : per_input)
            records.insert(records.end(), input.begin(), input.end());
        std::stable_sort(records.begin(), records.end(), before);
    }
    stats.phase_done(RecordStats::kSort);

    if (options.unique && !records.empty()) {
        size_t kept = 1;
        for (size_t i = 1; i < records.size(); ++i)
            if (order->compare(records[kept - 1].text, records[kept - 1].length, records[i].text,
                               records[i].length) != 0)
                records[kept++] = records[i];
        records.resize(kept);
    }

    RecordOutput output(options.output);
    const std::string end = record_end_of(layout);
    if (layout.table) {
        const std::vector<uint8_t> header = header_counting(
            layout.table_header, layout.table->version, static_cast<int64_t>(records.size()));
        output.put(reinterpret_cast<const char*>(header.data()), header.size());
    } else if (layout.header) {
        for (const RecordInput& input : inputs)
            if (input.header) {
                output.put(input.header->text, static_cast<size_t>(input.header->length));
                output.put(end);
                break;
            }
    }
    for (const Record& record : records) {
        output.put(record.text, static_cast<size_t>(record.length));
        output.put(end);
    }
    if (layout.table) output.put("\x1A", 1);
    stats.written(static_cast<int64_t>(records.size()), output.written());
    output.finish();
    if (!memo_out.empty()) copy_memo(memo_in, memo_out);
    stats.phase_done(RecordStats::kWrite);
    stats.report();
    return 0;
}
