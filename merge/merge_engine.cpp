// The engine of one merge pass: input and output buffers, reading records, merging groups.
//
// A pass has k inputs (work files of the current set, or a merge-only job's files) and one
// output at a time. The budget is shared equally by the k input buffers and the output buffer.
// Every input buffer holds a block of whole records: fixed records as they lie in the file, line
// records up to the last LF read. A line ends at LF, a CR right before it belongs to the line
// end, and a NUL inside a line is data: each record is handed on with its length, and its line
// end is overwritten by a NUL for the delimited field search. The bytes of an unfinished line
// move to the front of the buffer at the next refill; a line that cannot be completed in a
// whole buffer stops the run with a message, it is never cut. Behind every buffer lie two bytes
// for the end marks and the slack compare_records keeps.
//
// Output lines end with line_end(): the form of the first line end of the pass's first
// input, which a merge-only job keeps; the planner gives a sort job's passes CR LF and its final
// pass the input's form.
//
// merge_strings picks the next record with a tournament of losers over the inputs of the group
// (merge/merge_tree.h). With more than one thread a group is merged window by window on every
// thread instead, in the same order, with the same reads, writes, checks and messages
// (merge/merge_windows.h).
//
// The output buffer is written when the next record would pass half its size minus 4 bytes;
// the other half is room for that record. The output files of a pass stay open until the pass
// ends: every group after the first k appends to the file its string goes to.
//
// With more than one thread the output of fixed records and plain lines has a spare buffer of
// the same size (one buffer more than the budget's k + 1), and each full buffer is written on
// a pool thread while the merge fills the other (files/write_behind.h): writing to the page
// cache costs about as much as the merge itself. A write that fails must stop the run where a
// write made in place would have, progress lines included, so the progress lines that come
// after a write has been started are held back until that write is known to be whole, and the
// merge waits for the write before it prints anything else. The window merge hands its records
// over in runs (put_output_records), which go into the buffer on the pool and are written at
// the records where one by one they would be. The bytes of every file and every message are
// those of one thread. After each write of an output that replaces its target or of a work
// file, the flush of what has been written so far is started behind the merge
// (platform/flush_behind.h).
//
// A final pass whose output is one of its own inputs (a merge onto one of its files) hands the
// checkpoint the identity of its complete, flushed output before the output takes that name
// (final_output_pending): a restart must not read the merged output as the input it replaced,
// and tells from the file under the name whether the rename came. The merge phase saves the
// finished state next.
#include "merge/merge_engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "files/file_access.h"
#include "files/output_file.h"
#include "merge/merge_tree.h"
#include "merge/merge_windows.h"
#include "platform/cpu_info.h"
#include "platform/file_identity.h"
#include "platform/file_io.h"
#include "platform/output_writer.h"
#include "platform/memory_info.h"
#include "platform/thread_pool.h"
#include "records/key_compare.h"
#include "records/line_rule.h"
#include "records/sort_inputs.h"
#include "sortphase/load_sizing.h"

namespace {

// The block the old measurement counted memory in; k of them are the budget when the memory
// query gives no figure.
constexpr int64_t kBudgetBlock = 160000;
// A measured budget gives no buffer more than this: bench/merge_bench.sh merges 1 GB in two
// passes of about 1.5 s each with buffers of 2.2 MiB, so larger blocks would only hold memory.
constexpr int64_t kMeasuredBufferCap = 8 << 20;
// Bytes behind every input buffer: two end marks, then the slack of the key comparison.
constexpr int64_t kInputTail = 2 + kRecordSlack;
// An output buffer of this size or less is no buffer (it could not hold a longest record).
constexpr int64_t kSmallestOutputBuffer = 4096;
// No merge buffer is given less: a sort phase held to a few kilobytes (ORDAX_TOTPHYSMEM) must
// still be able to merge what it wrote, and ten such buffers are memory every machine has.
constexpr int64_t kSmallestMergeBuffer = 64 * 1024;

// Records still to take from a merge-only input, whose string ends only with its file.
constexpr int64_t kUncountedString = INT64_MAX / (kMaxMergeInputs + 1);

// Records one task of put_output_records copies.
constexpr int64_t kCopyPiece = 2048;

}  // namespace

MergePass::MergePass(JobDescription& described)
    : job(described),
      order(*described.order),
      reporter_(*described.reporter),
      record_length_(described.format.record_length),
      file_type_(described.format.dbase_version),
      job_inputs_(described.method == SortMethod::kMergeOnly) {}

MergePass::~MergePass() { close_inputs(kMaxMergeInputs); }

// Total records of the strings of a pass over n strings with order k that lie in input i.
int64_t MergePass::records_of_input(int i, int k, int n) const {
    int64_t records = 0;
    for (int s = i; s < n; s += k) records += job.state.string_counts[s];
    return records;
}

// The run stops where the work files and the job's state disagree: nothing more is written or
// removed, so a restart (or a look at the files) still finds every record.
// Every stop of the run inside a merge comes after the write in flight, as it would after a
// write made in place (a short one stops the run first), and after the progress lines held
// back behind it.
void MergePass::fail_work_file(ReportKind kind, const char* name, int64_t missing) {
    finish_output_writes();
    reporter_.fail({kind, {missing}, name});
}

void MergePass::fail_out_of_order(int i) {
    finish_output_writes();
    reporter_.warn({ReportKind::kMergeLogicError});
    fail_work_file(ReportKind::kWorkFileOutOfOrder, buffers[i].name);
}

void MergePass::fail_record_too_long(const char* name, int64_t room) {
    finish_output_writes();
    reporter_.fail({ReportKind::kRecordTooLongForMerge, {room}, name});
}

// read_or_fail for an input of the merge: a failed read stops the run where a merge writing in
// place would, after the write in flight and the progress lines behind it.
int64_t MergePass::read_input_block(int32_t channel, char* into, int64_t count,
                                    const char* name) {
    int64_t got = platform_read_parallel(channel, into, count);
    if (got < 0) {
        const int error = errno;
        finish_output_writes();
        errno = error;
        fail_on_read_error(name, reporter_);
    }
    // Whatever the last pass's inputs still hold when they are closed is freed then, in the
    // output's time; given back piece by piece behind the reads, it is freed beside the merge.
    if (got > 0 && gives_back()) {
        const int64_t after = platform_position(channel);
        if (after >= got)
            giving_back_.run([channel, after, got] { platform_give_back(channel, after - got, got); });
    }
    return got;
}

// Fixed records: the largest whole number of records that fits. A partial record at the end
// of the file (the ^Z byte of a work file) is not a record.
void MergePass::refill_fixed(MergeBuffer& buffer) {
    const int record_length = record_length_;
    int64_t want = buffer.size / record_length * record_length;
    int64_t got = read_input_block(buffer.channel, buffer.data, want, buffer.name);
    if (got < want) buffer.at_end = 1;
    buffer.end = got / record_length * record_length;
    buffer.fill = buffer.end;
}

// Lines: the unfinished line moves to the front and the rest of the buffer is read behind it.
// The complete lines are those up to the last LF; at the end of the input the bytes after it
// are one more line. next_merge_record finds each line's end as it hands the line out.
void MergePass::refill_lines(MergeBuffer& buffer) {
    char* data = buffer.data;
    int64_t carried = buffer.fill - buffer.end;
    if (carried > 0 && buffer.end > 0) std::memmove(data, data + buffer.end, static_cast<size_t>(carried));
    buffer.fill = carried;
    if (!buffer.at_end) {
        buffer.fill +=
            read_input_block(buffer.channel, data + carried, buffer.size - carried, buffer.name);
        if (buffer.fill < buffer.size) buffer.at_end = 1;
    }
    if (buffer.at_end) {
        buffer.end = buffer.fill;
        return;
    }
    const LineRule& rule = job.format.lines;
    const char* last = find_last_line_end(rule, data, data + buffer.fill);
    // A line of a sort job's work file longer than the buffer (one the sort phase took in more
    // memory than this run has) makes the buffer grow until the line fits: every record the
    // sort took passes the merge. A merge-only job's inputs keep to the memory share, unless
    // the job lets its buffers grow.
    while (last == nullptr) {
        if (!may_grow()) fail_record_too_long(buffer.name, buffer.size);
        const int64_t larger = buffer.size * 2;
        char* grown = static_cast<char*>(std::realloc(data, static_cast<size_t>(larger + kInputTail)));
        if (grown == nullptr) fail_record_too_long(buffer.name, buffer.size);
        data = buffer.data = grown;
        std::memset(data + larger, 0, static_cast<size_t>(kInputTail));
        const int64_t want = larger - buffer.fill;
        const int64_t got = read_input_block(buffer.channel, data + buffer.fill, want, buffer.name);
        const int64_t searched = buffer.fill;
        buffer.fill += got;
        buffer.size = larger;
        if (got < want) {
            buffer.at_end = 1;
            buffer.end = buffer.fill;
            return;
        }
        last = find_last_line_end(rule, data + searched, data + buffer.fill);
    }
    buffer.end = last - data + 1;
}

// The next line at pos..end, by the rule of records/line_rule.h; the user exit's lines never end
// the data with a ^Z. The text is followed by a NUL written where its line end was, for the
// delimited field search; a NUL inside it is data.
char* MergePass::next_line(MergeBuffer& buffer, int64_t& length) {
    const LineRule& rule = job.format.lines;
    char* data = buffer.data;
    char* record = data + buffer.pos;
    if (ends_data(rule, record[0]) && buffer.channel != kUserExitChannel) {
        buffer.at_end = 1;
        buffer.end = buffer.fill = buffer.pos;
        return nullptr;
    }
    char* at = find_line_end(rule, record, data + buffer.end);
    char* text_end;
    if (at != nullptr) {
        text_end = line_text_end(rule, record, at);
        if (!buffer.line_end_seen) {
            buffer.line_end_seen = true;
            buffer.line_end = line_end_form(text_end, at);
        }
        buffer.pos = at + 1 - data;
    } else {
        text_end = last_line_text_end(rule, record, data + buffer.end);
        buffer.pos = buffer.end;
    }
    *text_end = '\0';
    length = text_end - record;
    return record;
}

// The user input exit: records one by one while a longest one still fits. Fixed records the
// exit gives shorter are filled up with blanks; a line, a NUL-ended text, is stored with CR LF
// after it, so that a CR at its end stays text and the lines of the exit write CR LF as a
// file without line ends does.
void MergePass::refill_from_exit(MergeBuffer& buffer) {
    const int record_length = record_length_;
    char* data = buffer.data;
    int64_t per = record_length > 0 ? record_length : kUserExitLineRoom;
    int64_t w = 0;
    while (w + per + 2 <= buffer.size) {
        int length = user_input_exit(data + w, static_cast<int>(per + 1));
        if (length < 0) {
            buffer.at_end = 1;
            break;
        }
        int64_t text = static_cast<int64_t>(strnlen(data + w, static_cast<size_t>(per + 1)));
        if (record_length > 0) {
            if (text < record_length) std::memset(data + w + text, ' ', static_cast<size_t>(record_length - text));
            w += record_length;
        } else {
            data[w + text] = '\r';
            data[w + text + 1] = '\n';
            w += text + 2;
        }
    }
    buffer.end = w;
    buffer.fill = w;
}

void MergePass::show_progress(int percent) {
    if (output_writer_.busy)
        held_progress_.push_back(percent);
    else
        reporter_.note({ReportKind::kGroupProgress, {percent}});
}

int64_t MergePass::memory_budget(int k) {
    if (job.state.memory_bytes > 0) return job.state.memory_bytes;
    int64_t budget = kBudgetBlock * k;
    int64_t physical = 0;
    int64_t resident = 0;
    if (query_memory(physical, resident) && physical - resident > 0) {
        // The text share the sort phase would have taken under the same -U and -F.
        const int64_t available = physical - resident;
        budget = share_text_bytes(available, choose_memory_share(available, job.memory, reporter_));
        int64_t cap = kMeasuredBufferCap * (k + 1);
        if (budget > cap) budget = cap;
    }
    job.state.memory_bytes = budget;
    return budget;
}

void MergePass::refill(int i) {
    MergeBuffer& buffer = buffers[i];
    buffer.pos = 0;
    if (buffer.at_end) {
        buffer.end = 0;
        buffer.fill = 0;
        return;
    }
    if (buffer.channel == kUserExitChannel)
        refill_from_exit(buffer);
    else if (record_length_ > 0)
        refill_fixed(buffer);
    else
        refill_lines(buffer);
}

char* MergePass::next_record(int i, int64_t& length) {
    MergeBuffer& buffer = buffers[i];
    if (buffer.pos >= buffer.end) {
        if (buffer.at_end) return nullptr;
        refill(i);
        if (buffer.pos >= buffer.end) return nullptr;
    }
    char* record = buffer.data + buffer.pos;
    if (record_length_ > 0) {
        // A dBase table ends with a ^Z byte where the next record would begin.
        if (buffer.at_end && record[0] == kEndOfFileByte && is_dbase_table(file_type_))
            return nullptr;
        length = record_length_;
        buffer.pos += record_length_;
        return record;
    }
    return next_line(buffer, length);
}

void MergePass::open_inputs(const std::string* names, int k) {
    const int record_length = record_length_;
    int64_t d = memory_budget(k) / (k + 1);
    if (d < kSmallestMergeBuffer) d = kSmallestMergeBuffer;
    // Every record the sort phase took passes the merge, whatever memory this run has: a
    // buffer holds the longest one with the CR LF of a work file's line end.
    if (d < job.state.longest_record + 2) d = job.state.longest_record + 2;
    bool exit_input = false;
    for (int i = 0; i < k; ++i) {
        MergeBuffer& buffer = buffers[i];
        names_[i] = names[i];
        buffer.name = names_[i].c_str();
        // A sort job reads back its own work files; a merge-only job the user's files.
        if (strings_are_counted())
            buffer.channel = open_work_file(buffer.name, reporter_, gives_back());
        else if (job.stream_inputs && names_[i] == kStandardInputName)
            buffer.channel = kStandardInputDescriptor;
        else
            buffer.channel = open_input_file(buffer.name, kReadBinaryFlags, reporter_);
        if (buffer.channel == kUserExitChannel) {
            // One exit gives one stream of records: two inputs cannot both come from it.
            if (exit_input) reporter_.fail({ReportKind::kTwoExitInputs});
            exit_input = true;
        }
        int64_t least = 1;
        if (record_length > 0) least = record_length;
        if (buffer.channel == kUserExitChannel)
            least = (record_length > 0 ? record_length : kUserExitLineRoom) + 2;
        buffer.data = d >= least ? static_cast<char*>(std::malloc(static_cast<size_t>(d + kInputTail)))
                                 : nullptr;
        if (buffer.data == nullptr) reporter_.fail({ReportKind::kMergeInputMemory});
        std::memset(buffer.data + d, 0, static_cast<size_t>(kInputTail));
        buffer.pos = 0;
        buffer.end = 0;
        buffer.fill = 0;
        buffer.size = d;
        buffer.at_end = 0;
        buffer.line_end_seen = false;
        buffer.line_end = LineEnd::kCrLf;
        record_pointers[i] = next_record(i, record_lengths[i]);
        input_done[i] = record_pointers[i] == nullptr ? 1 : 0;
    }
    line_end_ = buffers[0].line_end;
    for (int i = k; i < kMaxMergeInputs; ++i) {
        input_done[i] = 1;
        buffers[i].channel = 0;
        buffers[i].data = nullptr;
    }
    MergeBuffer& output = output_buffer();
    output.data = nullptr;
    int64_t size = d;
    while (size > kSmallestOutputBuffer) {
        output.data = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
        if (output.data != nullptr) break;
        size /= 4;
    }
    if (output.data == nullptr) reporter_.fail({ReportKind::kMergeOutputMemory});
    // Without it the writes are made in place, as they are with one thread. An order that may
    // warn (delimited records) makes them in place too: its warnings are reported as records
    // are compared, and must not pass progress held back behind a write.
    output.spare = thread_count() > 1 && !order.can_warn()
                       ? static_cast<char*>(std::malloc(static_cast<size_t>(size)))
                       : nullptr;
    output.pos = 0;
    output.size = size;
    output.end = size / 2 - 4;
    output.fill = 0;
    output.at_end = 0;
    output.channel = 0;
    output.name = nullptr;
}

void MergePass::put_output_record(int32_t channel, const char* record, int64_t length) {
    if (channel == kUserExitChannel) {
        user_output_exit(record, record_length_);
        return;
    }
    MergeBuffer& buffer = output_buffer();
    const LineEnding ending = output_line_ending();
    const int64_t bytes = length + ending.length;
    if (bytes > buffer.size) {
        // A record of a sort job longer than the buffer goes out on its own, after what the
        // buffer holds; a merge-only job keeps to the memory share unless its buffers grow.
        if (!may_grow()) fail_record_too_long(nullptr, buffer.size);
        flush_output_buffer(channel);
        finish_output_writes();
        write_or_fail(channel, record, length, " output drive ", reporter_);
        write_or_fail(channel, ending.bytes, ending.length, " output drive ", reporter_);
        return;
    }
    if (buffer.pos + bytes > buffer.end) flush_output_buffer(channel);
    char* into = buffer.data + buffer.pos;
    std::memcpy(into, record, static_cast<size_t>(length));
    std::memcpy(into + length, ending.bytes, static_cast<size_t>(ending.length));
    buffer.pos += bytes;
}

void MergePass::put_output_records(int32_t channel, const MergedRecord* records, int64_t count,
                                   const std::function<void(int64_t)>& progress) {
    MergeBuffer& buffer = output_buffer();
    const LineEnding ending = output_line_ending();
    const int end_length = ending.length;
    const char* end_bytes = ending.bytes;
    // The records of one run go into the buffer in pieces copied on the pool, each from the
    // offset where its first record goes.
    std::vector<int64_t> piece_offsets;
    auto copy_run = [&](int64_t first, int64_t last, int64_t pos) {
        const int64_t pieces = static_cast<int64_t>(piece_offsets.size());
        parallel_for(pieces, [&](int64_t p) {
            char* into = buffer.data + piece_offsets[p];
            const int64_t stop = std::min(last, first + (p + 1) * kCopyPiece);
            for (int64_t r = first + p * kCopyPiece; r < stop; ++r) {
                std::memcpy(into, records[r].text, static_cast<size_t>(records[r].length));
                into += records[r].length;
                std::memcpy(into, end_bytes, static_cast<size_t>(end_length));
                into += end_length;
            }
        });
        piece_offsets.clear();
        buffer.pos = pos;
        progress(last - first);
    };
    int64_t first = 0;
    int64_t pos = buffer.pos;
    for (int64_t r = 0; r < count; ++r) {
        const int64_t bytes = records[r].length + end_length;
        if (bytes > buffer.size) {
            // Too long for the buffer: it goes out on its own, as put_output_record puts it.
            copy_run(first, r, pos);
            put_output_record(channel, records[r].text, records[r].length);
            progress(1);
            first = r + 1;
            pos = buffer.pos;
            continue;
        }
        if (pos + bytes > buffer.end && pos > 0) {
            copy_run(first, r, pos);
            flush_output_buffer(channel);
            first = r;
            pos = 0;
        }
        if ((r - first) % kCopyPiece == 0) piece_offsets.push_back(pos);
        pos += bytes;
    }
    if (first < count) copy_run(first, count, pos);
}

void MergePass::flush_output_buffer(int32_t channel) {
    MergeBuffer& buffer = output_buffer();
    if (channel == kUserExitChannel || buffer.pos == 0) return;
    if (buffer.spare == nullptr) {
        write_or_fail(channel, buffer.data, buffer.pos, " output drive ", reporter_);
        start_output_writeback(channel);
    } else {
        finish_output_writes();
        start_output_writeback(channel);
        output_writer_.start(channel, buffer.data, buffer.pos, " output drive ");
        std::swap(buffer.data, buffer.spare);
    }
    buffer.pos = 0;
}

void MergePass::finish_output_writes() {
    output_writer_.finish(reporter_);
    for (int percent : held_progress_) reporter_.note({ReportKind::kGroupProgress, {percent}});
    held_progress_.clear();
}

int64_t MergePass::merge_strings(int l, int32_t channel) {
    int64_t total = 0;
    int done = 0;
    for (int i = 0; i < l; ++i) {
        total += group_counts[i];
        if (input_done[i] != 0) ++done;
    }
    int64_t step;
    int increment;
    if (total >= 500000) {
        step = total / 100;
        increment = 1;
    } else if (total >= 100000) {
        step = total / 50;
        increment = 2;
    } else if (total >= 20000) {
        step = total / 10;
        increment = 10;
    } else if (total >= 5000) {
        step = total / 5;
        increment = 20;
    } else {
        step = total / 2;
        increment = 50;
    }
    if (step < 1) step = 1;
    if (done >= l || total <= 0) return 0;
    held_.clear();

    int64_t written = 0;
    int64_t until_progress = 0;
    int percent = 0;
    // n records were put: a progress line comes with the first, and then every step records.
    auto count_put = [&](int64_t n) {
        while (n > 0) {
            if (until_progress == 0) {
                show_progress(percent);
                percent += increment;
                until_progress = step;
            }
            const int64_t run = std::min(n, until_progress);
            until_progress -= run;
            written += run;
            n -= run;
        }
    };
    const bool unique = job.ties == Ties::kFirstOnly;
    if (merge_windows_apply(*this, l, channel)) {
        merge_in_windows(*this, l, [&](const MergedRecord* records, int64_t count) {
            if (unique)
                put_unique(channel, records, count, count_put);
            else
                put_output_records(channel, records, count, count_put);
        });
        // Strings that ran out before their counts end as the tournament ends them.
        for (int i = 0; i < l && strings_are_counted(); ++i) {
            if (group_counts[i] <= 0) continue;
            finish_output_writes();
            reporter_.warn({ReportKind::kMergeLogicError});
            break;
        }
        return written;
    }
    MergeTree tree(*this);
    tree.build(l);
    // A sort job's strings are in key order: each record is checked against the one before it
    // in its string, so that a job whose counts do not match its files (records counted in the
    // wrong string) stops the run instead of writing them out of order. The record taken is
    // copied only when the next one's refill would move it.
    const bool checked = strings_are_counted();
    std::string previous;
    // Under kFirstOnly a record equal to the last one written is not written: the tournament
    // gives equal records in input order, so the first of them goes out. The last record
    // written stays where it lies until its input reads again (last_input), then is held.
    const char* last = nullptr;
    int64_t last_length = 0;
    int last_input = -1;
    int64_t taken_count = 0;
    for (;;) {
        int j = tree.winner();
        if (!tree.eligible(j)) {
            finish_output_writes();
            reporter_.warn({ReportKind::kMergeLogicError});
            return written;
        }
        if (!unique || last == nullptr ||
            order.compare(last, last_length, record_pointers[j], record_lengths[j]) != 0) {
            put_output_record(channel, record_pointers[j], record_lengths[j]);
            count_put(1);
            last = record_pointers[j];
            last_length = record_lengths[j];
            last_input = j;
        }
        const char* taken = record_pointers[j];
        const int64_t taken_length = record_lengths[j];
        const bool refill_due = buffers[j].pos >= buffers[j].end;
        if (checked && refill_due) {
            previous.assign(taken, static_cast<size_t>(taken_length));
            previous.append(static_cast<size_t>(kRecordSlack), '\0');
            taken = previous.data();
        }
        if (unique && refill_due && last_input == j) {
            held_.assign(last, static_cast<size_t>(last_length));
            held_.append(static_cast<size_t>(kRecordSlack), '\0');
            last = held_.data();
            last_input = -1;
        }
        record_pointers[j] = next_record(j, record_lengths[j]);
        if (checked && group_counts[j] > 1 && record_pointers[j] != nullptr &&
            order.compare(taken, taken_length, record_pointers[j], record_lengths[j]) < 0)
            fail_out_of_order(j);
        if (record_pointers[j] == nullptr) {
            input_done[j] = 1;
            ++done;
        }
        --group_counts[j];
        ++taken_count;
        // Counted strings end with their counts: inputs that all ran out before that leave a
        // winner that is not eligible, the logic error above.
        if (taken_count >= total || (done >= l && !strings_are_counted())) break;
        tree.replay(j);
    }
    return written;
}

// The records of a window, under kFirstOnly: those equal to the record before them (the last
// one written, for the first) are dropped, found on every thread; the last one written is held
// for the next window, since the buffers are read again after this one.
void MergePass::put_unique(int32_t channel, const MergedRecord* records, int64_t count,
                           const std::function<void(int64_t)>& progress) {
    if (count <= 0) return;
    std::vector<uint8_t> repeats(static_cast<size_t>(count), 0);
    repeats[0] = !held_.empty() &&
                 order.compare(held_.data(), static_cast<int64_t>(held_.size()) - kRecordSlack,
                               records[0].text, records[0].length) == 0;
    parallel_for((count + kCopyPiece - 1) / kCopyPiece, [&](int64_t piece) {
        const int64_t last = std::min(count, (piece + 1) * kCopyPiece);
        for (int64_t r = std::max<int64_t>(1, piece * kCopyPiece); r < last; ++r)
            repeats[static_cast<size_t>(r)] =
                order.compare(records[r - 1].text, records[r - 1].length, records[r].text,
                              records[r].length) == 0;
    });
    kept_.clear();
    for (int64_t r = 0; r < count; ++r)
        if (repeats[static_cast<size_t>(r)] == 0) kept_.push_back(records[r]);
    put_output_records(channel, kept_.data(), static_cast<int64_t>(kept_.size()), progress);
    if (!kept_.empty()) {
        held_.assign(kept_.back().text, static_cast<size_t>(kept_.back().length));
        held_.append(static_cast<size_t>(kRecordSlack), '\0');
    }
}

// True when the file named output is one of the l inputs open for the group.
namespace {

// The identity of the complete output on channel, flushed to the disk first.
struct PendingIdentity {
    int64_t device;
    int64_t inode;
    int64_t size;
};

PendingIdentity flushed_identity(int32_t channel, Reporter& reporter) {
    if (platform_flush_data(channel) != 0) fail_on_write_error(channel, " output drive ", reporter);
    PendingIdentity identity{0, 0, 0};
    platform_file_identity(channel, identity.device, identity.inode, identity.size);
    return identity;
}

}  // namespace

bool MergePass::output_is_open_input(const char* output, int l) const {
    for (int j = 0; j < l; ++j)
        if (buffers[j].channel > 0 && platform_names_open_file(output, buffers[j].channel))
            return true;
    return false;
}

int64_t MergePass::merge_group(int& output_file, int order, int output_string, int first,
                               int strings, int out_set, bool final,
                               const std::string& output) {
    if (output_file == order) output_file = 0;
    const std::string name = final ? output : job.work->name(out_set, output_file);
    int32_t channel;
    if (final) {
        channel = job.standard_output ? open_standard_output(reporter_)
                                      : open_output(name.c_str(), reporter_, job.output_to_disk);
        output_channels[output_file] = channel;
    } else if (output_string < order) {
        channel = job.work->create(out_set, output_file, reporter_);
        if (job.checkpoint->keeps_state()) flush_work_file_behind(channel);
        output_channels[output_file] = channel;
    } else {
        channel = output_channels[output_file];
    }
    const bool plain_header = file_type_ == 0 && job.format.header_length > 0 &&
                              !job.state.table_header.empty();
    if (final && (is_dbase_table(file_type_) || plain_header)) {
        // The final pass has one group, whose strings hold every record of the table.
        int64_t records = 0;
        for (int s = first; s < strings; ++s) records += job.state.string_counts[s];
        const std::vector<uint8_t> header =
            plain_header ? job.state.table_header
                         : header_counting(job.state.table_header, file_type_, records);
        if (channel == kUserExitChannel)
            user_output_exit(reinterpret_cast<const char*>(header.data()),
                             static_cast<int>(header.size()));
        else
            write_or_fail(channel, header.data(), static_cast<int64_t>(header.size()),
                          name.c_str(), reporter_);
    }
    int inputs = order < strings - first ? order : strings - first;
    for (int j = 0; j < inputs; ++j) {
        const int32_t count = job.state.string_counts[first + j];
        group_counts[j] = count == kUnknownStringCount && !strings_are_counted() ? kUncountedString : count;
    }
    group_counts[inputs] = 0;
    reporter_.note({ReportKind::kGroupStarted, {}, name.c_str()});
    output_counts[output_string] = merge_strings(inputs, channel);
    // The writes behind the merge are settled before the line that ends the group.
    finish_output_writes();
    check_group_inputs(first, inputs, order, strings);
    reporter_.note({ReportKind::kGroupComplete});
    flush_output_buffer(channel);
    finish_output_writes();
    if (channel == kUserExitChannel) {
        user_output_exit(nullptr, -1);
        return output_counts[output_string];
    }
    // A table ends with the mark; another output when its input's data did.
    if (final && (is_dbase_table(file_type_) || job.state.end_mark)) {
        const char mark = kEndOfFileByte;
        write_or_fail(channel, &mark, 1, " output drive ", reporter_);
    }
    if (final) {
        // The final pass has one group: its output is whole, and takes the output's name.
        if (!job.standard_output && job.checkpoint->keeps_state() &&
            output_is_open_input(name.c_str(), inputs)) {
            // The data goes to the disk first, so that the identity kept names a whole file.
            const PendingIdentity identity = flushed_identity(channel, reporter_);
            job.checkpoint->final_output_pending(identity.device, identity.inode, identity.size);
        }
        commit_output(channel, reporter_);
        output_channels[output_file] = 0;
    }
    return output_counts[output_string];
}

void MergePass::check_group_inputs(int c, int l, int k, int n) {
    if (!strings_are_counted()) return;
    for (int j = 0; j < l; ++j) {
        if (group_counts[j] > 0)
            fail_work_file(ReportKind::kWorkFileShort, buffers[j].name, group_counts[j]);
        // Fixed-record files were measured before the pass (check_fixed_work_files).
        const bool last_string = c + j + k >= n;
        if (last_string && record_length_ <= 0 && record_pointers[j] != nullptr)
            fail_work_file(ReportKind::kWorkFileLong, buffers[j].name);
    }
}

void MergePass::check_fixed_work_files(const std::string* names, int k, int n) {
    const int64_t length = record_length_;
    for (int i = 0; i < k; ++i) {
        const char* name = names[i].c_str();
        const int64_t size = platform_file_size(name);
        if (size < 0) continue;  // the open reports a missing file
        const int64_t expected = records_of_input(i, k, n);
        // The sort phase ends its files with one ^Z byte past the records.
        const int64_t tail = size % length;
        int64_t records = size / length;
        if (length == 1 && records == expected + 1) records = expected;
        if (tail > 1) fail_work_file(ReportKind::kWorkFilePartial, name);
        if (records < expected) fail_work_file(ReportKind::kWorkFileShort, name, -1);
        if (records > expected) fail_work_file(ReportKind::kWorkFileLong, name);
    }
}

void MergePass::close_outputs(int set, int k) {
    // The checkpoint after the pass counts these strings and lets its inputs go: they are on
    // the disk first.
    std::string names[kMaxMergeInputs];
    for (int f = 0; f < k; ++f)
        if (output_channels[f] > 0) names[f] = job.work->name(set, f);
    if (job.checkpoint->keeps_state()) flush_work_files(output_channels, names, k, reporter_);
    for (int f = 0; f < k; ++f) {
        close_work_file(output_channels[f]);
        output_channels[f] = 0;
    }
}

void MergePass::close_inputs(int k) {
    giving_back_.wait();
    for (int i = 0; i < k; ++i) {
        MergeBuffer& buffer = buffers[i];
        if (buffer.channel > 0) platform_close(buffer.channel);
        buffer.channel = 0;
        std::free(buffer.data);
        buffer.data = nullptr;
    }
    MergeBuffer& output = output_buffer();
    std::free(output.data);
    output.data = nullptr;
    std::free(output.spare);
    output.spare = nullptr;
}
