// Merging a pass's inputs window by window on every thread, in the tournament's order.
//
// The tournament (merge_tree.h) picks each record from the current records of the inputs
// alone, so its output is fixed by the records each input holds in memory until one of them
// runs out and reads its next block. Here each input's records in memory are indexed (text and
// length, a chunk of at most kIndexBytes and kIndexRecords at a time), and the merge runs from
// one such exhaustion to the next: a window.
//
// When every input's indexed records are in key order (checked as they are indexed) and the
// keys order strictly (RecordOrder::orders_strictly), the tournament writes the records of a
// window in the order of (key, input number, place in the input): the least key first, the
// lower input of equal keys. Take the input b whose last indexed record L comes first in that order among
// the inputs that may still read more. Every record that comes before L, and L, goes out before
// any record not indexed yet (those follow the last indexed record of their input), and the
// window ends with L, when input b runs out: then b reads, as the tournament would read it.
// The records of the window are counted in each input by a binary search, cut into parts at
// sampled records, and the parts merged on the pool at once, each into its place in the
// window's list; the list then goes out on the calling thread, which writes, shows progress
// and reads exactly as the tournament does, so every write, read and message is the same.
//
// A window whose inputs are not all in order (a merge-only input need not be sorted) or that
// is small goes through the tournament itself, on the calling thread, up to the next input that
// runs out. The output is the tournament's either way, whatever the number of threads.
//
// A sort job's passes merge counted strings: a group takes group_counts[i] records of input i,
// the rest of its file belongs to later groups, and each record is checked against the one
// before it in its string. So an input is indexed no further than its string: an input whose
// string has been indexed takes no more part, except that one whose buffer its string ends
// (and whose file goes on) still bounds a window, since the tournament reads its next block
// right after the string's last record. When the group ends, each input's next record is taken
// as the tournament leaves it for the next group. A record out of order in its string stops
// the run where the tournament would: right after that record (through the tournament, when
// it lies inside a chunk), or after the read that brings its successor (when that begins the
// next chunk). A group whose inputs run out before their counts ends with the tournament's
// warning.
//
// Constants (measured on the merge-only job of bench/sort_bench.sh; bench/measurements.md):
// chunks of 4 MiB make windows of a few megabytes, enough to keep the pool busy; kIndexRecords
// bounds the index of short lines.
#include "merge/merge_windows.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "files/file_access.h"
#include "merge/merge_engine.h"
#include "merge/merge_tree.h"
#include "platform/cpu_info.h"
#include "platform/thread_pool.h"
#include "records/key_compare.h"
#include "records/line_rule.h"

namespace {

constexpr int64_t kIndexBytes = 4 << 20;  // buffer bytes indexed at a time
constexpr int64_t kIndexRecords = 65536;  // records indexed at a time
constexpr int64_t kScanPiece = 64 << 10;  // bytes of lines one task indexes
constexpr int64_t kCheckPiece = 2048;     // neighbours one task compares
constexpr int64_t kPartRecords = 2048;    // a window part has at least this many records
constexpr int kSamplesPerPart = 8;        // records sampled per part to place the cuts

// The indexed records of one input.
struct InputIndex {
    std::vector<MergedRecord> records;
    std::vector<int64_t> ends;  // lines: the buffer offset just past each record's line end
    int64_t next = 0;     // the first record not handed on yet
    bool sorted = true;   // records[next..] are in key order
    int64_t disorder = -1;  // counted strings: the first record that its successor goes before
    bool closed = false;  // the input has no records after these (in this group)
    bool string_done = false;  // counted strings: the group's string is indexed to its end
    bool done = false;    // every record of the input (in this group) has been handed on
    std::string last;     // counted strings: the last record of the chunk before, with slack
};

// One merge in windows over the inputs of a pass.
struct Windows {
    explicit Windows(MergePass& merge_pass)
        : pass(merge_pass), tree(merge_pass), counted(!merge_pass.reads_job_inputs()) {}

    MergePass& pass;
    MergeTree tree;
    const bool counted;  // the inputs hold a sort job's counted strings
    InputIndex indexes[kMaxMergeInputs];
    std::vector<MergedRecord> window;
    int failing = -1;  // the input whose record out of order the tournament window ended on

    int64_t left(int i) {
        return static_cast<int64_t>(indexes[i].records.size()) - indexes[i].next;
    }

    // Records of input i's string in the group not indexed yet (without end for uncounted
    // inputs).
    int64_t unindexed(int i) { return pass.group_counts[i] - left(i); }

    // True when input i bounds the window: it is to read or index more records after its last
    // indexed one before the tournament can go past that record.
    bool bounds(int i) {
        const InputIndex& index = indexes[i];
        if (index.done) return false;
        if (!index.closed) return true;
        const MergeBuffer& buffer = pass.buffers[i];
        return index.string_done && buffer.pos >= buffer.end && !buffer.at_end;
    }

    // True when record a of input i goes out before record b of input m (i != m): the
    // tournament's own comparison.
    bool before(const MergedRecord& a, int i, const MergedRecord& b, int m) {
        return merge_record_goes_first(pass.order, a.text, a.length, i, b.text, b.length, m);
    }

    // Records of input i at from..to-1 (in key order) that go out before record x of input m.
    int64_t count_before(int i, int64_t from, int64_t to, const MergedRecord& x, int m) {
        const MergedRecord* records = indexes[i].records.data();
        const MergedRecord* at = std::partition_point(
            records + from, records + to,
            [&](const MergedRecord& r) { return before(r, i, x, m); });
        return at - records;
    }

    // The first record whose successor goes before it, or -1 when the records are in key
    // order.
    int64_t first_disorder(const std::vector<MergedRecord>& records) {
        const int64_t pairs = static_cast<int64_t>(records.size()) - 1;
        if (pairs <= 0) return -1;
        std::atomic<int64_t> first_found{pairs};
        parallel_for((pairs + kCheckPiece - 1) / kCheckPiece, [&](int64_t piece) {
            const int64_t first = piece * kCheckPiece;
            const int64_t last = std::min(first + kCheckPiece, pairs);
            for (int64_t r = first; r < last && r < first_found.load(std::memory_order_relaxed); ++r) {
                const MergedRecord& a = records[r];
                const MergedRecord& b = records[r + 1];
                if (pass.order.compare(a.text, a.length, b.text, b.length) < 0) {
                    int64_t found = first_found.load();
                    while (r < found && !first_found.compare_exchange_weak(found, r)) {
                    }
                    return;
                }
            }
        });
        const int64_t found = first_found.load();
        return found < pairs ? found : -1;
    }

    // Sets what the order of input i's indexed records says.
    void check_order(int i) {
        InputIndex& index = indexes[i];
        index.disorder = first_disorder(index.records);
        index.sorted = index.disorder < 0;
    }

    // Indexes fixed records from buffer.pos, as next_merge_record hands them out.
    void index_fixed(MergeBuffer& buffer, InputIndex& index, int64_t most) {
        const int64_t length = pass.job.format.record_length;
        int64_t count = (buffer.end - buffer.pos) / length;
        count = std::min({count, most, kIndexRecords, std::max<int64_t>(1, kIndexBytes / length)});
        for (int64_t r = 0; r < count; ++r) {
            index.records.push_back({buffer.data + buffer.pos, length});
            buffer.pos += length;
        }
        index.closed = buffer.at_end && buffer.pos >= buffer.end;
    }

    // Indexes lines from buffer.pos, as MergePass::next_record hands them out (the line rule
    // of the job, records/line_rule.h). The bytes are cut into pieces that are indexed on the
    // pool: first each piece's line ends are counted, then each piece writes the lines that end
    // in it into their places, and the NUL behind each line's text, as next_record writes it
    // (orders may collate a line where it lies). At most most lines are indexed.
    void index_lines(MergeBuffer& buffer, InputIndex& index, int64_t most) {
        const LineRule& rule = pass.job.format.lines;
        char* data = buffer.data;
        const int64_t from = buffer.pos;
        int64_t to = buffer.end;
        if (to - from > kIndexBytes) {
            const char* at = find_last_line_end(rule, data + from, data + from + kIndexBytes);
            if (at == nullptr) at = find_line_end(rule, data + from + kIndexBytes, data + to);
            if (at != nullptr) to = at - data + 1;
        }
        const int64_t pieces = (to - from + kScanPiece - 1) / kScanPiece;
        auto piece_start = [&](int64_t p) { return std::min(from + p * kScanPiece, to); };
        // Lines ending in each piece, and where the last of them ends.
        std::vector<int64_t> ends(static_cast<size_t>(pieces) + 1, 0);
        std::vector<int64_t> last_end(static_cast<size_t>(pieces), -1);
        parallel_for(pieces, [&](int64_t p) {
            const char* at = data + piece_start(p);
            const char* piece_end = data + piece_start(p + 1);
            int64_t count = 0;
            while ((at = find_line_end(rule, at, piece_end)) != nullptr) {
                ++count;
                last_end[p] = at - data;
                ++at;
            }
            ends[p + 1] = count;
        });
        // The first line that begins in each piece, found before any line end is written over.
        std::vector<int64_t> starts(static_cast<size_t>(pieces), from);
        for (int64_t p = 1; p < pieces; ++p)
            starts[p] = last_end[p - 1] >= 0 ? last_end[p - 1] + 1 : starts[p - 1];
        // The last line of the input may have no line end: it ends in the last piece.
        if (data[to - 1] != rule.end_byte) ++ends[pieces];
        for (int64_t p = 0; p < pieces; ++p) ends[p + 1] += ends[p];
        const int64_t total = std::min({ends[pieces], kIndexRecords, most});
        const size_t base = index.records.size();
        index.records.resize(base + static_cast<size_t>(total));
        index.ends.resize(base + static_cast<size_t>(total));
        std::atomic<int64_t> end_mark{total};  // the first line that begins with ^Z
        parallel_for(pieces, [&](int64_t p) {
            int64_t line = ends[p];
            if (line >= total || ends[p + 1] == line) return;
            char* piece_end = data + piece_start(p + 1);
            char* start = data + starts[p];
            for (; line < total && line < ends[p + 1]; ++line) {
                if (ends_data(rule, start[0])) {
                    int64_t mark = end_mark.load();
                    while (line < mark && !end_mark.compare_exchange_weak(mark, line)) {
                    }
                    return;
                }
                char* at = find_line_end(rule, start, piece_end);
                char* text_end;
                char* next;
                if (at != nullptr) {
                    text_end = line_text_end(rule, start, at);
                    next = at + 1;
                } else {
                    text_end = last_line_text_end(rule, start, data + to);
                    next = data + to;
                }
                index.records[base + static_cast<size_t>(line)] = {start, text_end - start};
                index.ends[base + static_cast<size_t>(line)] = next - data;
                *text_end = '\0';
                start = next;
            }
        });
        const int64_t lines = end_mark.load();
        index.records.resize(base + static_cast<size_t>(lines));
        index.ends.resize(base + static_cast<size_t>(lines));
        if (lines < total) {
            // The input ends at the ^Z, as next_merge_record ends it on reaching that line.
            buffer.at_end = 1;
            buffer.pos = buffer.end = buffer.fill = lines == 0 ? from : index.ends.back();
            index.closed = true;
            return;
        }
        buffer.pos = total < ends[pieces] ? index.ends.back() : to;
        index.closed = buffer.at_end && buffer.pos >= buffer.end;
    }

    // Indexes the next chunk of input i's buffered records behind those of its index, no
    // further than its string.
    void index_chunk(int i) {
        MergeBuffer& buffer = pass.buffers[i];
        InputIndex& index = indexes[i];
        const int64_t most = unindexed(i);
        if (most > 0 && buffer.pos < buffer.end) {
            if (pass.job.format.record_length > 0)
                index_fixed(buffer, index, most);
            else
                index_lines(buffer, index, most);
        } else {
            index.closed = buffer.at_end && buffer.pos >= buffer.end;
        }
        index.string_done = counted && unindexed(i) == 0;
        if (index.string_done) index.closed = true;
    }

    // Indexes the next chunk of input i's records, once those indexed have been handed on; reads
    // the next block first when the buffer has no more, as next_merge_record does. The input is
    // done when nothing is left.
    void index_next(int i) {
        MergeBuffer& buffer = pass.buffers[i];
        InputIndex& index = indexes[i];
        // The string's record before the new chunk, kept past the refill for the check.
        if (counted && !index.records.empty()) {
            const MergedRecord& before_chunk = index.records.back();
            index.last.assign(before_chunk.text, static_cast<size_t>(before_chunk.length));
            index.last.append(static_cast<size_t>(kRecordSlack), '\0');
        }
        index.records.clear();
        index.ends.clear();
        index.next = 0;
        index.closed = false;
        if (buffer.pos >= buffer.end && !buffer.at_end)
            pass.refill(i);
        index_chunk(i);
        index.done = index.records.empty();
        if (index.done) {
            if (counted) end_of_input(i);
            return;
        }
        if (counted && !index.last.empty() &&
            pass.order.compare(index.last.data(),
                               static_cast<int64_t>(index.last.size()) - kRecordSlack,
                               index.records[0].text, index.records[0].length) < 0)
            pass.fail_out_of_order(i);
        check_order(i);
    }

    // Input i's file has no more records: as the tournament leaves it.
    void end_of_input(int i) {
        pass.input_done[i] = 1;
        pass.record_pointers[i] = nullptr;
    }

    // Input i's string in the group has been handed on: its next record is taken, for the next
    // group, as the tournament takes it right after the string's last one.
    void end_of_string(int i) {
        indexes[i].done = true;
        pass.record_pointers[i] = pass.next_record(i, pass.record_lengths[i]);
        if (pass.record_pointers[i] == nullptr) pass.input_done[i] = 1;
    }

    // The records of the window that ends when the first input runs out, in the order the
    // tournament writes them, through the tournament itself.
    void tournament_window(int l) {
        uint8_t input_done[kMaxMergeInputs];
        std::copy(pass.input_done, pass.input_done + l, input_done);
        for (int i = 0; i < l; ++i) {
            pass.input_done[i] = indexes[i].done ? 1 : 0;
            if (!indexes[i].done) {
                const MergedRecord& head = indexes[i].records[indexes[i].next];
                pass.record_pointers[i] = const_cast<char*>(head.text);
                pass.record_lengths[i] = head.length;
            }
        }
        tree.build(l);
        for (;;) {
            const int j = tree.winner();
            InputIndex& index = indexes[j];
            if (counted && index.next == index.disorder) failing = j;
            window.push_back(index.records[index.next++]);
            --pass.group_counts[j];
            if (left(j) == 0 || failing >= 0) break;
            const MergedRecord& head = index.records[index.next];
            pass.record_pointers[j] = const_cast<char*>(head.text);
            pass.record_lengths[j] = head.length;
            tree.replay(j);
        }
        std::copy(input_done, input_done + l, pass.input_done);
    }

    // Merges the records take[i] of each input (total in all), from its next record, into the
    // window, cut into parts merged on the pool. Every input's records are in key order.
    void parallel_window(int l, const int64_t* take, int64_t total) {
        window.resize(static_cast<size_t>(total));
        const int parts =
            static_cast<int>(std::clamp<int64_t>(total / kPartRecords, 1, thread_count()));
        // Each part's first record in each input: the records that go out before a sampled record.
        struct Sample {
            int input;
            int64_t at;
        };
        std::vector<Sample> samples;
        const int64_t stride =
            std::max<int64_t>(1, total / (static_cast<int64_t>(parts) * kSamplesPerPart));
        for (int i = 0; i < l; ++i)
            for (int64_t at = indexes[i].next + stride / 2; at < indexes[i].next + take[i];
                 at += stride)
                samples.push_back({i, at});
        auto record = [&](int i, int64_t at) {
            return indexes[i].records[static_cast<size_t>(at)];
        };
        std::sort(samples.begin(), samples.end(), [&](const Sample& a, const Sample& b) {
            if (a.input == b.input) return a.at < b.at;
            return before(record(a.input, a.at), a.input, record(b.input, b.at), b.input);
        });
        std::vector<int64_t> cuts(static_cast<size_t>(parts + 1) * kMaxMergeInputs);
        auto cut = [&](int part, int i) -> int64_t& {
            return cuts[static_cast<size_t>(part) * kMaxMergeInputs + i];
        };
        for (int i = 0; i < l; ++i) {
            cut(0, i) = indexes[i].next;
            cut(parts, i) = indexes[i].next + take[i];
        }
        for (int part = 1; part < parts; ++part) {
            const Sample& pivot = samples[samples.size() * part / parts];
            const MergedRecord x = record(pivot.input, pivot.at);
            for (int i = 0; i < l; ++i)
                cut(part, i) = i == pivot.input
                                   ? pivot.at
                                   : count_before(i, cut(0, i), cut(parts, i), x, pivot.input);
        }
        std::vector<int64_t> offsets(static_cast<size_t>(parts) + 1, 0);
        for (int part = 0; part < parts; ++part) {
            offsets[part + 1] = offsets[part];
            for (int i = 0; i < l; ++i) offsets[part + 1] += cut(part + 1, i) - cut(part, i);
        }
        parallel_for(parts, [&](int64_t part) {
            int64_t at[kMaxMergeInputs];
            int64_t end[kMaxMergeInputs];
            for (int i = 0; i < l; ++i) {
                at[i] = cut(static_cast<int>(part), i);
                end[i] = cut(static_cast<int>(part) + 1, i);
            }
            MergedRecord* out = window.data() + offsets[part];
            for (;;) {
                int best = -1;
                for (int i = 0; i < l; ++i)
                    if (at[i] < end[i] &&
                        (best < 0 || before(record(i, at[i]), i, record(best, at[best]), best)))
                        best = i;
                if (best < 0) return;
                *out++ = record(best, at[best]++);
            }
        });
        for (int i = 0; i < l; ++i) {
            indexes[i].next += take[i];
            pass.group_counts[i] -= take[i];
        }
    }

    // The window's records of each input when every input is in order (see the top of the file).
    void window_takes(int l, int64_t* take) {
        int bound = -1;
        for (int i = 0; i < l; ++i) {
            if (!bounds(i)) continue;
            if (bound < 0 ||
                before(indexes[i].records.back(), i, indexes[bound].records.back(), bound))
                bound = i;
        }
        for (int i = 0; i < l; ++i) {
            const InputIndex& index = indexes[i];
            if (index.done)
                take[i] = 0;
            else if (bound < 0 || i == bound)
                take[i] = left(i);
            else
                take[i] = count_before(i, index.next, static_cast<int64_t>(index.records.size()),
                                       indexes[bound].records.back(), bound) -
                          index.next;
        }
    }

    void merge(int l, const std::function<void(const MergedRecord*, int64_t)>& put);
};

}  // namespace

bool merge_windows_apply(const MergePass& pass, int l, int32_t channel) {
    if (thread_count() <= 1) return false;
    if (channel == kUserExitChannel || pass.order.can_warn()) return false;
    if (is_dbase_table(pass.job.format.dbase_version)) return false;
    for (int i = 0; i < l; ++i)
        if (pass.buffers[i].channel == kUserExitChannel) return false;
    return pass.order.orders_strictly();
}

void merge_in_windows(MergePass& pass, int l,
                      const std::function<void(const MergedRecord*, int64_t)>& put) {
    Windows(pass).merge(l, put);
}

void Windows::merge(int l, const std::function<void(const MergedRecord*, int64_t)>& put) {
    for (int i = 0; i < l; ++i) {
        InputIndex& index = indexes[i];
        index.records.clear();
        index.ends.clear();
        index.next = 0;
        index.done = pass.input_done[i] != 0 || pass.group_counts[i] <= 0;
        index.closed = false;
        index.string_done = false;
        index.last.clear();
        if (index.done) continue;
        // The current record, taken by open_inputs or the group before, comes first.
        index.records.push_back({pass.record_pointers[i], pass.record_lengths[i]});
        index_chunk(i);
        check_order(i);
    }
    for (;;) {
        bool sorted = true;
        bool any = false;
        for (int i = 0; i < l; ++i) {
            if (indexes[i].done) continue;
            any = true;
            sorted = sorted && indexes[i].sorted;
        }
        if (!any) break;
        window.clear();
        int64_t take[kMaxMergeInputs] = {};
        int64_t total = 0;
        if (sorted) {
            window_takes(l, take);
            for (int i = 0; i < l; ++i) total += take[i];
        }
        if (sorted && total >= 2 * kPartRecords)
            parallel_window(l, take, total);
        else
            tournament_window(l);
        put(window.data(), static_cast<int64_t>(window.size()));
        if (failing >= 0) pass.fail_out_of_order(failing);
        for (int i = 0; i < l; ++i) {
            InputIndex& index = indexes[i];
            if (index.done || left(i) > 0) continue;
            if (index.string_done) {
                end_of_string(i);
            } else if (index.closed) {
                index.done = true;
                if (counted) end_of_input(i);
            } else {
                index_next(i);
            }
        }
    }
    if (counted) return;
    for (int i = 0; i < l; ++i) end_of_input(i);
}
