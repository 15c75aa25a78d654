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
// Output lines end with merge_line_end: the form of the first line end of the pass's first
// input, which a merge-only job keeps; the planner gives a sort job's passes CR LF and its final
// pass the input's form.
//
// merge_strings picks the next record with a tournament of losers over the inputs of the group
// (merge/merge_tree.h). A merge-only job with more than one thread merges window by window on
// every thread instead, in the same order (merge/merge_windows.h).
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
// those of one thread. After each write of an output that replaces its target, the flush of
// what has been written so far is started behind the merge (platform/file_replace.h).
//
// A final pass whose output is one of its own inputs (a merge onto one of its files) removes
// the saved job block before the output takes its name: a restart from that block would read
// the merged output as the input it replaced. The merge phase saves the finished block next.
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
#include "files/write_behind.h"
#include "job/settings.h"
#include "merge/merge_tree.h"
#include "merge/merge_windows.h"
#include "platform/cpu_info.h"
#include "platform/exit.h"
#include "platform/file_identity.h"
#include "platform/file_io.h"
#include "platform/file_replace.h"
#include "platform/memory_info.h"
#include "platform/thread_pool.h"
#include "records/key_compare.h"
#include "sortphase/load_sizing.h"

MergeBuffer merge_buffers[kMaxMergeInputs + 1];
char* record_pointers[kMaxMergeInputs];
int64_t record_lengths[kMaxMergeInputs];
uint8_t input_done[kMaxMergeInputs + 1];
int64_t group_counts[kMaxMergeInputs + 1];
int64_t output_counts[kStringCountEntries];
int32_t output_channels[kMaxMergeInputs];
uint8_t* merge_dbase3_header = nullptr;
LineEnd merge_line_end = LineEnd::kCrLf;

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

// A sort job's strings carry record counts; a merge-only job's inputs end with their files.
bool strings_are_counted() { return is_sort_method(sort_params.method); }

// Total records of the strings of a pass over n strings with order k that lie in input i.
int64_t records_of_input(int i, int k, int n) {
    int64_t records = 0;
    for (int s = i; s < n; s += k) records += sort_params.string_counts[s];
    return records;
}

// The run stops where the work files and the block disagree: nothing more is written or
// removed, so a restart (or a look at the files) still finds every record.
// Every stop of the run inside a merge comes after the write in flight, as it would after a
// write made in place (a short one stops the run first), and after the progress lines held
// back behind it.
[[noreturn]] void fail_work_file(const char* name, const char* what) {
    finish_output_writes();
    fatal(4, "%s %s.  The work files are kept.  Processing Terminated.\n", name, what);
}

[[noreturn]] void fail_memory(const char* message) {
    std::printf("%s\n", message);
    end_program(1);
}

[[noreturn]] void fail_record_too_long(const char* place, int64_t room) {
    finish_output_writes();
    fatal(1, "A record is longer than the %lld bytes of the merge buffer for %s.  Processing "
             "Terminated.\n",
          static_cast<long long>(room), place);
}

// read_or_fail for an input of the merge: a failed read stops the run where a merge writing in
// place would, after the write in flight and the progress lines behind it.
int64_t read_input_block(int32_t channel, char* into, int64_t count, const char* name) {
    int64_t got = platform_read_parallel(channel, into, count);
    if (got < 0) {
        const int error = errno;
        finish_output_writes();
        errno = error;
        fail_on_read_error(name);
    }
    return got;
}

// Fixed records: the largest whole number of records that fits. A partial record at the end
// of the file (the ^Z byte of a work file) is not a record.
void refill_fixed(int record_length, MergeBuffer& buffer) {
    int64_t want = buffer.size / record_length * record_length;
    int64_t got = read_input_block(buffer.channel, buffer.data, want, buffer.name);
    if (got < want) buffer.at_end = 1;
    buffer.end = got / record_length * record_length;
    buffer.fill = buffer.end;
}

// Lines: the unfinished line moves to the front and the rest of the buffer is read behind it.
// The complete lines are those up to the last LF; at the end of the input the bytes after it
// are one more line. next_merge_record finds each line's end as it hands the line out.
void refill_lines(MergeBuffer& buffer) {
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
    const void* last = memrchr(data, '\n', static_cast<size_t>(buffer.fill));
    if (last == nullptr) fail_record_too_long(buffer.name, buffer.size);
    buffer.end = static_cast<const char*>(last) - data + 1;
}

// The next line at pos..end: its text ends at an LF, or a CR right before it; the last line of
// an input may have no line end (a ^Z as its last byte is then the end mark, not data). A ^Z at
// the start of a line of a file ends the input. The text is followed by a NUL written where its
// line end was, for the delimited field search; a NUL inside it is data.
char* next_line(MergeBuffer& buffer, int64_t& length) {
    char* data = buffer.data;
    char* record = data + buffer.pos;
    if (record[0] == kEndOfFileMark && buffer.channel != kUserExitChannel) {
        buffer.at_end = 1;
        buffer.end = buffer.fill = buffer.pos;
        return nullptr;
    }
    const int64_t rest = buffer.end - buffer.pos;
    char* lf = static_cast<char*>(std::memchr(record, '\n', static_cast<size_t>(rest)));
    char* text_end;
    if (lf != nullptr) {
        text_end = lf > record && lf[-1] == '\r' ? lf - 1 : lf;
        if (!buffer.line_end_seen) {
            buffer.line_end_seen = true;
            buffer.line_end = text_end < lf ? LineEnd::kCrLf : LineEnd::kLf;
        }
        buffer.pos = lf + 1 - data;
    } else {
        text_end = data + buffer.end;
        if (text_end[-1] == kEndOfFileMark) --text_end;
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
void refill_from_exit(int record_length, MergeBuffer& buffer) {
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

// Records one task of put_output_records copies.
constexpr int64_t kCopyPiece = 2048;

// The output write in flight, and the progress lines that came after it was started.
WriteBehind output_writer;
std::string held_progress;

void show_progress(int percent) {
    char line[32];
    std::snprintf(line, sizeof line, "\t%3d%% Complete.\r", percent);
    if (output_writer.busy)
        held_progress += line;
    else
        std::fputs(line, stdout);
}

}  // namespace

int64_t merge_memory_budget(int k) {
    if (sort_memory_bytes > 0) return sort_memory_bytes;
    int64_t budget = kBudgetBlock * k;
    int64_t physical = 0;
    int64_t resident = 0;
    if (query_memory(physical, resident) && physical - resident > 0) {
        // The text share the sort phase would have taken under the same -U and -F.
        const int64_t available = physical - resident;
        budget = share_text_bytes(available, choose_memory_share(available));
        int64_t cap = kMeasuredBufferCap * (k + 1);
        if (budget > cap) budget = cap;
    }
    sort_memory_bytes = budget;
    return budget;
}

void refill_merge_buffer(int record_length, MergeBuffer& buffer) {
    buffer.pos = 0;
    if (buffer.at_end) {
        buffer.end = 0;
        buffer.fill = 0;
        return;
    }
    if (buffer.channel == kUserExitChannel)
        refill_from_exit(record_length, buffer);
    else if (record_length > 0)
        refill_fixed(record_length, buffer);
    else
        refill_lines(buffer);
}

char* next_merge_record(MergeBuffer& buffer, int record_length, uint8_t file_type,
                        int64_t& length) {
    if (buffer.pos >= buffer.end) {
        if (buffer.at_end) return nullptr;
        refill_merge_buffer(record_length, buffer);
        if (buffer.pos >= buffer.end) return nullptr;
    }
    char* record = buffer.data + buffer.pos;
    if (record_length > 0) {
        // A dBase table ends with a ^Z byte where the next record would begin.
        if (buffer.at_end && record[0] == kEndOfFileMark && is_dbase_table(file_type)) return nullptr;
        length = record_length;
        buffer.pos += record_length;
        return record;
    }
    return next_line(buffer, length);
}

void open_merge_buffers(int k, int base, int record_length, uint8_t file_type) {
    int64_t d = merge_memory_budget(k) / (k + 1);
    if (d < kSmallestMergeBuffer) d = kSmallestMergeBuffer;
    bool exit_input = false;
    for (int i = 0; i < k; ++i) {
        MergeBuffer& buffer = merge_buffers[i];
        buffer.name = sort_params.work_names[base + i];
        // A sort job reads back its own work files; a merge-only job the user's files.
        buffer.channel = strings_are_counted() ? open_work_file(buffer.name)
                                               : open_input_file(buffer.name, kReadBinaryFlags);
        if (buffer.channel == kUserExitChannel) {
            // One exit gives one stream of records: two inputs cannot both come from it.
            if (exit_input)
                fatal(4, "Only one merge input can be the user exit.  Processing Terminated.\n");
            exit_input = true;
        }
        int64_t least = 1;
        if (record_length > 0) least = record_length;
        if (buffer.channel == kUserExitChannel)
            least = (record_length > 0 ? record_length : kUserExitLineRoom) + 2;
        buffer.data = d >= least ? static_cast<char*>(std::malloc(static_cast<size_t>(d + kInputTail)))
                                 : nullptr;
        if (buffer.data == nullptr) fail_memory("Insufficient Memory for Input Merge Buffers!");
        std::memset(buffer.data + d, 0, static_cast<size_t>(kInputTail));
        buffer.pos = 0;
        buffer.end = 0;
        buffer.fill = 0;
        buffer.size = d;
        buffer.at_end = 0;
        buffer.line_end_seen = false;
        buffer.line_end = LineEnd::kCrLf;
        record_pointers[i] = next_merge_record(buffer, record_length, file_type, record_lengths[i]);
        input_done[i] = record_pointers[i] == nullptr ? 1 : 0;
    }
    merge_line_end = merge_buffers[0].line_end;
    for (int i = k; i < kMaxMergeInputs; ++i) {
        input_done[i] = 1;
        merge_buffers[i].channel = 0;
        merge_buffers[i].data = nullptr;
    }
    MergeBuffer& output = merge_buffers[kOutputBufferEntry];
    output.data = nullptr;
    int64_t size = d;
    while (size > kSmallestOutputBuffer) {
        output.data = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
        if (output.data != nullptr) break;
        size /= 4;
    }
    if (output.data == nullptr) fail_memory("Insufficient Memory for Output Buffers!");
    // Without it the writes are made in place, as they are with one thread. Delimited records
    // make them in place too: their warnings go to standard output as they are compared, and
    // must not pass progress lines held back behind a write.
    output.spare = thread_count() > 1 && record_length != -1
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

void put_output_record(int32_t channel, const char* record, int64_t length, int record_length,
                       MergeBuffer& buffer) {
    if (channel == kUserExitChannel) {
        user_output_exit(record, record_length);
        return;
    }
    const int end_length = record_length > 0 ? 0 : line_end_length(merge_line_end);
    const int64_t bytes = length + end_length;
    if (bytes > buffer.size) fail_record_too_long("the output", buffer.size);
    if (buffer.pos + bytes > buffer.end) flush_output_buffer(channel, buffer);
    char* into = buffer.data + buffer.pos;
    std::memcpy(into, record, static_cast<size_t>(length));
    std::memcpy(into + length, line_end_bytes(merge_line_end), static_cast<size_t>(end_length));
    buffer.pos += bytes;
}

void put_output_records(int32_t channel, const MergedRecord* records, int64_t count,
                        int record_length, MergeBuffer& buffer,
                        const std::function<void(int64_t)>& progress) {
    const int end_length = record_length > 0 ? 0 : line_end_length(merge_line_end);
    const char* end_bytes = line_end_bytes(merge_line_end);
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
            copy_run(first, r, pos);
            put_output_record(channel, records[r].text, records[r].length, record_length, buffer);
        }
        if (pos + bytes > buffer.end && pos > 0) {
            copy_run(first, r, pos);
            flush_output_buffer(channel, buffer);
            first = r;
            pos = 0;
        }
        if ((r - first) % kCopyPiece == 0) piece_offsets.push_back(pos);
        pos += bytes;
    }
    if (first < count) copy_run(first, count, pos);
}

void flush_output_buffer(int32_t channel, MergeBuffer& buffer) {
    if (channel == kUserExitChannel || buffer.pos == 0) return;
    if (buffer.spare == nullptr) {
        write_or_fail(channel, buffer.data, buffer.pos, " output drive ");
        platform_start_replacement_writeback(channel);
    } else {
        finish_output_writes();
        platform_start_replacement_writeback(channel);
        output_writer.start(channel, buffer.data, buffer.pos, " output drive ");
        std::swap(buffer.data, buffer.spare);
    }
    buffer.pos = 0;
}

void finish_output_writes() {
    output_writer.finish();
    std::fputs(held_progress.c_str(), stdout);
    held_progress.clear();
}

int64_t merge_strings(int l, int32_t channel) {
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

    const int record_length = sort_params.record_length;
    const uint8_t file_type = sort_params.file_type;
    MergeBuffer& output = merge_buffers[kOutputBufferEntry];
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
    auto put = [&](const char* record, int64_t length) {
        put_output_record(channel, record, length, record_length, output);
        count_put(1);
    };
    if (merge_windows_apply(l, channel)) {
        merge_in_windows(l, [&](const MergedRecord* records, int64_t count) {
            put_output_records(channel, records, count, record_length, output, count_put);
        });
        return written;
    }
    build_merge_tree(l);
    for (;;) {
        int j = merge_tree_winner();
        if (!merge_input_eligible(j)) {
            finish_output_writes();
            std::printf("Merge Logic Error.\n");
            return written;
        }
        put(record_pointers[j], record_lengths[j]);
        record_pointers[j] = next_merge_record(merge_buffers[j], record_length, file_type, record_lengths[j]);
        if (record_pointers[j] == nullptr) {
            input_done[j] = 1;
            ++done;
        }
        --group_counts[j];
        // Counted strings end with their counts: inputs that all ran out before that leave a
        // winner that is not eligible, the logic error above.
        if (written >= total || (done >= l && !strings_are_counted())) break;
        replay_merge_tree(j);
    }
    return written;
}

namespace {

// True when the file named output is one of the l inputs open for the group.
bool output_is_open_input(const char* output, int l) {
    for (int j = 0; j < l; ++j)
        if (merge_buffers[j].channel > 0 && platform_names_open_file(output, merge_buffers[j].channel))
            return true;
    return false;
}

}  // namespace

void merge_group(int& f, int k, int g, int c, int n, int output_base, bool final,
                 CheckpointPolicy& checkpoint) {
    if (f == k) f = 0;
    char* slot = sort_params.work_names[output_base + f];
    int32_t channel;
    if (final) {
        channel = open_output(slot);
        output_channels[f] = channel;
    } else if (g < k) {
        if (slot[1] == 0) slot[1] = ':';
        channel = create_output_file(slot);
        output_channels[f] = channel;
    } else {
        channel = output_channels[f];
    }
    const uint8_t file_type = sort_params.file_type;
    if (final && is_dbase_table(file_type)) {
        const uint8_t* header = sort_params.dbase2_header;
        int length = kDbase2HeaderSize;
        if (file_type != 2) {
            header = merge_dbase3_header;
            length = header[8] | (header[9] << 8);
            if (length > kDbase3HeaderSize) length = kDbase3HeaderSize;
        }
        if (channel == kUserExitChannel)
            user_output_exit(reinterpret_cast<const char*>(header), length);
        else
            write_or_fail(channel, header, length, slot);
    }
    int l = k < n - c ? k : n - c;
    for (int j = 0; j < l; ++j) {
        const int32_t count = sort_params.string_counts[c + j];
        group_counts[j] = count == kUnknownStringCount && !strings_are_counted() ? kUncountedString : count;
    }
    group_counts[l] = 0;
    std::printf("\t%20sto %s\r", "", slot);
    output_counts[g] = merge_strings(l, channel);
    // The writes behind the merge are settled before the line that ends the group.
    finish_output_writes();
    check_group_inputs(c, l, k, n);
    std::printf("Complete.%46s\r", "");
    flush_output_buffer(channel, merge_buffers[kOutputBufferEntry]);
    finish_output_writes();
    if (channel == kUserExitChannel) {
        user_output_exit(nullptr, -1);
        return;
    }
    if (final && is_dbase_table(file_type)) {
        const char mark = kEndOfFileMark;
        write_or_fail(channel, &mark, 1, " output drive ");
    }
    if (final) {
        // The final pass has one group: its output is whole, and takes the output's name.
        if (output_is_open_input(slot, l)) checkpoint.discard();
        commit_output(channel);
        output_channels[f] = 0;
    }
}

void check_group_inputs(int c, int l, int k, int n) {
    if (!strings_are_counted()) return;
    for (int j = 0; j < l; ++j) {
        if (group_counts[j] > 0) {
            char what[96];
            std::snprintf(what, sizeof what, "ends before its string does (records missing: %lld)",
                          static_cast<long long>(group_counts[j]));
            fail_work_file(merge_buffers[j].name, what);
        }
        // Fixed-record files were measured before the pass (check_fixed_work_files).
        const bool last_string = c + j + k >= n;
        if (last_string && sort_params.record_length <= 0 && record_pointers[j] != nullptr)
            fail_work_file(merge_buffers[j].name, "holds records after its last string");
    }
}

void check_fixed_work_files(int k, int base, int n) {
    const int64_t length = sort_params.record_length;
    for (int i = 0; i < k; ++i) {
        const char* name = sort_params.work_names[base + i];
        const int64_t size = platform_file_size(name);
        if (size < 0) continue;  // the open reports a missing file
        const int64_t expected = records_of_input(i, k, n);
        // The sort phase ends its files with one ^Z byte past the records.
        const int64_t tail = size % length;
        int64_t records = size / length;
        if (length == 1 && records == expected + 1) records = expected;
        if (tail > 1) fail_work_file(name, "is not a whole number of records");
        if (records < expected) fail_work_file(name, "ends before the records its strings count");
        if (records > expected) fail_work_file(name, "holds records after its last string");
    }
}

void close_merge_outputs(int k) {
    for (int f = 0; f < k; ++f) {
        if (output_channels[f] > 0) platform_close(output_channels[f]);
        output_channels[f] = 0;
    }
}

void close_merge_buffers(int k) {
    for (int i = 0; i < k; ++i) {
        MergeBuffer& buffer = merge_buffers[i];
        if (buffer.channel > 0) platform_close(buffer.channel);
        buffer.channel = 0;
        std::free(buffer.data);
        buffer.data = nullptr;
    }
    std::free(merge_buffers[kOutputBufferEntry].data);
    merge_buffers[kOutputBufferEntry].data = nullptr;
    std::free(merge_buffers[kOutputBufferEntry].spare);
    merge_buffers[kOutputBufferEntry].spare = nullptr;
}
