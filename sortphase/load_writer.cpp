// Writing one sorted memory load: to the output file, a level-1 work file or the user exit.
//
// sort_and_write prints the load's progress line, sorts the load and hands it to the writer of
// its record format. The file writers gather records into one output buffer and write it out
// whole: an allocated buffer of up to 160000 bytes, or, when the record table has more room to
// spare beyond the load (entries count + 16 on), that idle tail, so writing needs no memory of
// its own. A record too long for the buffer is written on its own rather than overrunning it.
// Without any buffer each record goes out with its own write. Every short write ends the run
// with the " output drive " message, so a partial string is never followed by more data.
//
// On several threads the gathering, which visits the records all over memory, is what takes
// the time, so it is shared out: the main thread works out where the one-thread writer would
// cut its writes (from the record lengths alone), hands each write's gathering to the pool in
// a buffer of its own, and writes the buffers in order as they fill. The writes are the
// one-thread writer's, byte for byte and call by call, so a failing write is met at the same
// point with the same message; the gatherings in flight are waited for before it is reported.
// A buffer holds a few writes where they are small. The buffers are the table's idle tail where
// it has room for them, else one allocation; they take at most a sixteenth of the load's
// bytes, so a small load (a string of an external sort in a small memory share) gathers on its
// own thread as before rather than add to its memory.
#include "sortphase/load_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "files/file_access.h"
#include "platform/cpu_info.h"
#include "platform/file_io.h"
#include "platform/output_writer.h"
#include "platform/thread_pool.h"
#include "sortphase/record_sort.h"

namespace {

// Largest buffer the writer allocates, and the fallback steps below it (the original sizes).
constexpr int64_t kOutputBufferSize = 160000;
constexpr int64_t kOutputBufferShrink = 4;

// Entries kept free behind the load before the table's tail may be borrowed.
constexpr int64_t kTableTailGap = 16;

// The most of the table's tail used as a buffer: writes of 1 MiB already run at the disk's
// speed, and a larger buffer would only add touched memory to the peak.
constexpr int64_t kTailBufferLimit = 1 << 20;

// How many records ahead the writers ask for the text they will copy: a sorted load visits its
// records all over memory, and early fetches keep several misses in flight (a third less time
// copying a sorted load; bench/measurements.md).
constexpr int64_t kWritePrefetchAhead = 16;

// Buffers the pool gathers writes into: two a thread, up to this many, and together at most
// the load's bytes divided by kGatherShare.
constexpr int64_t kMostGatherBuffers = 64;
constexpr int64_t kGatherShare = 16;

// Bytes one task gathers at most: small writes (the allocated buffer of 160000 bytes) are
// gathered several to a task, as a task for each cost more in handing out than it gained (1 GB
// of fixed 100-byte records took 1.4 s instead of 1.2 s on the 15-core machine).
constexpr int64_t kGatherBatchBytes = 1 << 20;

// The buffer a string is written through; size 0 when there is none.
struct OutputBuffer {
    char* bytes;    // start of the buffer
    int64_t size;   // its capacity in bytes
    int64_t used;   // bytes gathered and not yet written
    bool owned;     // allocated here (released after the string), not the table's tail
};

OutputBuffer choose_output_buffer(RecordEntry* record_table, int64_t count,
                                  int64_t table_capacity, int64_t need) {
    OutputBuffer buffer = {nullptr, 0, 0, false};
    int64_t size = kOutputBufferSize;
    while (need <= size && size > 0) {
        buffer.bytes = static_cast<char*>(std::malloc(size));
        if (buffer.bytes != nullptr) break;
        size /= kOutputBufferShrink;
    }
    if (buffer.bytes == nullptr) return buffer;
    buffer.size = size;
    buffer.owned = true;
    const int64_t spare = table_capacity - count - kTableTailGap;
    const int64_t tail =
        std::min(spare * static_cast<int64_t>(sizeof(RecordEntry)), kTailBufferLimit);
    if (spare > 0 && size < tail) {
        std::free(buffer.bytes);
        buffer.bytes = reinterpret_cast<char*>(record_table + count + kTableTailGap);
        buffer.size = tail;
        buffer.owned = false;
    }
    return buffer;
}

// An output that replaces its target, or a work file, is flushed to the disk behind the writes.
void flush(OutputBuffer& buffer, int32_t channel, Reporter& reporter) {
    if (buffer.used > 0) {
        write_or_fail(channel, buffer.bytes, buffer.used, kOutputDrivePlace, reporter);
        start_output_writeback(channel);
    }
    buffer.used = 0;
}

// Adds length bytes to the buffer, writing it out first when they do not fit behind what it
// holds; bytes that could never fit go out on their own.
inline void put(OutputBuffer& buffer, int32_t channel, const char* bytes, int64_t length,
                Reporter& reporter) {
    if (buffer.used + length > buffer.size) {
        flush(buffer, channel, reporter);
        if (length > buffer.size) {
            write_or_fail(channel, bytes, length, kOutputDrivePlace, reporter);
            return;
        }
    }
    std::memcpy(buffer.bytes + buffer.used, bytes, length);
    buffer.used += length;
}

// One write of the one-thread writer: length bytes of the records' text and line ends, from
// byte offset of record (counted in its text followed by its line end); or, for a text or line
// end too long for the buffer, length bytes written from direct itself.
struct Piece {
    int64_t record;
    int64_t offset;
    int64_t length;
    const char* direct;
};

// Where the one-thread writer cuts its writes, one after the other: it gathers records into a
// buffer of size bytes, a record with its line end at once where both fit, else the text and
// then the line end, and writes the buffer out before the first of these that does not fit;
// one that could never fit goes out on its own.
class WriteCuts {
public:
    WriteCuts(const RecordEntry* table, int64_t count, int64_t size, const char* line_end,
              int64_t end_length)
        : table_(table), count_(count), size_(size), line_end_(line_end),
          end_length_(end_length) {}

    // The next write; false after the last.
    bool next(Piece* piece) {
        while (record_ <= count_) {
            const int64_t length = table_[record_].length;
            if (!text_in_) {
                if (used_ + length + end_length_ <= size_) {
                    used_ += length + end_length_;
                    ++record_;
                    continue;
                }
                if (used_ + length > size_) {
                    if (used_ > 0) return cut(piece, 0);
                    if (length > size_) {
                        text_in_ = true;
                        return alone(piece, table_[record_].text, length, record_, length);
                    }
                }
                used_ += length;
                text_in_ = true;
            }
            if (used_ + end_length_ > size_) {
                if (used_ > 0) return cut(piece, length);
                text_in_ = false;
                ++record_;
                return alone(piece, line_end_, end_length_, record_, 0);
            }
            used_ += end_length_;
            text_in_ = false;
            ++record_;
        }
        return used_ > 0 && cut(piece, 0);
    }

private:
    // Ends the write gathered so far; the next one starts at byte offset of record_.
    bool cut(Piece* piece, int64_t offset) {
        *piece = {first_, first_offset_, used_, nullptr};
        first_ = record_;
        first_offset_ = offset;
        used_ = 0;
        return true;
    }
    // A write of its own; the next gathered one starts at byte offset of record.
    bool alone(Piece* piece, const char* bytes, int64_t length, int64_t record, int64_t offset) {
        *piece = {0, 0, length, bytes};
        first_ = record;
        first_offset_ = offset;
        return true;
    }

    const RecordEntry* table_;
    int64_t count_;
    int64_t size_;
    const char* line_end_;
    int64_t end_length_;
    int64_t record_ = 1;        // the record being placed
    bool text_in_ = false;      // its text is in the write, its line end is not
    int64_t used_ = 0;          // bytes of the write being gathered
    int64_t first_ = 1;         // where that write starts: a record
    int64_t first_offset_ = 0;  // and a byte of it
};

// Copies the piece's bytes into out: the records' text, each followed by its line end.
void gather(const RecordEntry* table, int64_t count, const Piece& piece, const char* line_end,
            int64_t end_length, char* out) {
    int64_t left = piece.length;
    int64_t offset = piece.offset;
    for (int64_t r = piece.record; left > 0; ++r, offset = 0) {
        __builtin_prefetch(table[std::min(r + kWritePrefetchAhead, count)].text);
        const int64_t length = table[r].length;
        if (offset < length) {
            const int64_t text = std::min(length - offset, left);
            std::memcpy(out, table[r].text + offset, text);
            out += text;
            left -= text;
            offset = length;
        }
        const int64_t end = std::min(length + end_length - offset, left);
        std::memcpy(out, line_end + (offset - length), end);
        out += end;
        left -= end;
    }
}

// Writes the load as the one-thread writer does, gathering on the pool; false (nothing
// written) when there is no room for two buffers.
bool write_gathered(const LoadLayout& load, int64_t count, int32_t channel,
                    const OutputBuffer& buffer, const char* line_end, int64_t end_length,
                    Reporter& reporter) {
    RecordEntry* record_table = load.table;
    const int64_t size = buffer.size;
    int64_t load_bytes = 0;
    for (int64_t r = 1; r <= count; ++r) load_bytes += record_table[r].length + end_length;
    // Each buffer takes batch writes; fewer writes a buffer where the load is too small to give
    // two buffers of the whole batch.
    const int64_t budget = load_bytes / kGatherShare;
    const int64_t wanted = std::clamp<int64_t>(2 * thread_count(), 2, kMostGatherBuffers);
    int64_t batch = std::max<int64_t>(1, kGatherBatchBytes / size);
    if (budget / (batch * size) < 2) batch = std::max<int64_t>(1, budget / (2 * size));
    const int64_t slot_bytes = batch * size;
    const int64_t slots = std::min(wanted, budget / slot_bytes);
    if (slots < 2) return false;
    const int64_t spare = load.table_capacity - count - kTableTailGap;
    char* memory = nullptr;
    bool owned = false;
    if (!buffer.owned && spare * static_cast<int64_t>(sizeof(RecordEntry)) >= slots * slot_bytes) {
        memory = buffer.bytes;
    } else {
        memory = static_cast<char*>(std::malloc(static_cast<size_t>(slots * slot_bytes)));
        if (memory == nullptr) return false;
        owned = true;
    }
    std::unique_ptr<TaskGroup[]> groups(new TaskGroup[static_cast<size_t>(slots)]);
    std::vector<Piece> pieces(static_cast<size_t>(slots * batch));
    std::vector<int64_t> filled(static_cast<size_t>(slots), 0);  // pieces of each buffer
    bool failed = false;
    int error = 0;
    // Writes the pieces of buffer s once they are gathered; after a failed write none is.
    auto write_slot = [&](int64_t s) {
        groups[s].wait();
        const int64_t n = filled[s];
        filled[s] = 0;
        for (int64_t k = 0; k < n && !failed; ++k) {
            const Piece& done = pieces[s * batch + k];
            const char* bytes =
                done.direct != nullptr ? done.direct : memory + (s * batch + k) * size;
            if (platform_write(channel, bytes, done.length) != done.length) {
                failed = true;
                error = errno;
                return;
            }
            start_output_writeback(channel);
        }
    };
    WriteCuts cuts(record_table, count, size, line_end, end_length);
    bool more = true;
    int64_t s = 0;  // the buffer to fill next; the ones after it are the oldest in flight
    while (more) {
        write_slot(s);
        if (failed) break;
        Piece* first = &pieces[s * batch];
        int64_t n = 0;
        while (n < batch && (more = cuts.next(&first[n]))) ++n;
        filled[s] = n;
        char* out = memory + s * slot_bytes;
        if (n > 0) {
            groups[s].run([=] {
                for (int64_t k = 0; k < n; ++k)
                    if (first[k].direct == nullptr)
                        gather(record_table, count, first[k], line_end, end_length,
                               out + k * size);
            });
        }
        s = (s + 1) % slots;
    }
    for (int64_t k = 0; k < slots; ++k) write_slot((s + k) % slots);
    if (owned) std::free(memory);
    if (failed) {
        errno = error;
        fail_on_write_error(channel, kOutputDrivePlace, reporter);
    }
    return true;
}

void write_fixed(const LoadLayout& load, int64_t count, int32_t channel, Reporter& reporter) {
    RecordEntry* record_table = load.table;
    const int64_t length = load.record_length;
    OutputBuffer buffer = choose_output_buffer(record_table, count, load.table_capacity, length);
    if (buffer.bytes != nullptr && thread_count() > 1 &&
        write_gathered(load, count, channel, buffer, "", 0, reporter)) {
        if (buffer.owned) std::free(buffer.bytes);
        return;
    }
    for (int64_t r = 1; r <= count; ++r) {
        __builtin_prefetch(record_table[std::min(r + kWritePrefetchAhead, count)].text);
        if (buffer.bytes == nullptr) {
            write_or_fail(channel, record_table[r].text, length, kOutputDrivePlace, reporter);
        } else {
            put(buffer, channel, record_table[r].text, length, reporter);
        }
    }
    if (buffer.bytes != nullptr) flush(buffer, channel, reporter);
    if (buffer.owned) std::free(buffer.bytes);
}

void write_lines(const LoadLayout& load, int64_t count, int32_t channel, LineEnding ending,
                 Reporter& reporter) {
    RecordEntry* record_table = load.table;
    OutputBuffer buffer =
        choose_output_buffer(record_table, count, load.table_capacity, load.longest_record);
    const char* line_end = ending.bytes;
    const int64_t end_length = ending.length;
    if (buffer.bytes != nullptr && thread_count() > 1 &&
        write_gathered(load, count, channel, buffer, line_end, end_length, reporter)) {
        if (buffer.owned) std::free(buffer.bytes);
        return;
    }
    for (int64_t r = 1; r <= count; ++r) {
        __builtin_prefetch(record_table[std::min(r + kWritePrefetchAhead, count)].text);
        const char* text = record_table[r].text;
        const int64_t length = record_table[r].length;
        if (buffer.bytes == nullptr) {
            write_or_fail(channel, text, length, kOutputDrivePlace, reporter);
            write_or_fail(channel, line_end, end_length, kOutputDrivePlace, reporter);
        } else if (buffer.used + length + end_length <= buffer.size) {
            std::memcpy(buffer.bytes + buffer.used, text, length);
            std::memcpy(buffer.bytes + buffer.used + length, line_end, end_length);
            buffer.used += length + end_length;
        } else {
            put(buffer, channel, text, length, reporter);
            put(buffer, channel, line_end, end_length, reporter);
        }
    }
    if (buffer.bytes != nullptr) flush(buffer, channel, reporter);
    if (buffer.owned) std::free(buffer.bytes);
}

}  // namespace

void write_records(const LoadLayout& load, int64_t count, int32_t channel, LineEnding line_end,
                   Reporter& reporter) {
    if (channel == kUserExitChannel) {
        const int length = load.record_length > 0 ? load.record_length : 0;
        for (int64_t r = 1; r <= count; ++r) user_output_exit(load.table[r].text, length);
    } else if (load.record_length > 0) {
        write_fixed(load, count, channel, reporter);
    } else {
        write_lines(load, count, channel, line_end, reporter);
    }
}

int64_t sort_and_write(const LoadLayout& load, int64_t count, const RecordOrder& order,
                       SortMethod method, int32_t channel, const char* name, LineEnding line_end,
                       int16_t progress_base, int16_t progress_now, Reporter& reporter) {
    reporter.note({ReportKind::kLoadSorting, {progress_base}});
    if (load.ties == Ties::kAsSorted) {
        sort_records(load.table, count, order, method, progress_base,
                     static_cast<int16_t>(progress_now - progress_base), reporter);
    } else {
        const InputPositions positions(load.text_buffers);
        sort_records(load.table, count, order, method, progress_base,
                     static_cast<int16_t>(progress_now - progress_base), reporter, &positions);
        if (load.ties == Ties::kFirstOnly) count = keep_first_of_equals(load.table, count, order);
    }
    reporter.note({ReportKind::kLoadSorted, {progress_now, count}});
    write_records(load, count, channel, line_end, reporter);
    reporter.note({ReportKind::kLoadWritten, {}, name});
    return count;
}
