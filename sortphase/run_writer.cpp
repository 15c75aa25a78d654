// Writing one sorted memory load: to the output file, a level-1 work file or the user exit.
//
// write_string prints the load's progress line, sorts the load and hands it to the writer of
// its record format. The file writers gather records into one output buffer and write it out
// whole: an allocated buffer of up to 160000 bytes, or, when the record table has more room to
// spare beyond the load (entries count + 16 on), that idle tail, so writing needs no memory of
// its own. A record too long for the buffer is written on its own rather than overrunning it.
// Without any buffer each record goes out with its own write. Every short write ends the run
// with the " output drive " message, so a partial string is never followed by more data.
#include "sortphase/run_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/file_access.h"
#include "job/settings.h"
#include "platform/file_replace.h"
#include "records/line_ends.h"
#include "sortphase/record_sort.h"
#include "sortphase/sort_phase.h"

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
// records all over memory, and early fetches keep several misses in flight (the copying of 1 GB
// of 100-byte lines took 0.7-0.85 s instead of 1.0-1.5 s on the 15-core machine).
constexpr int64_t kWritePrefetchAhead = 16;

// The buffer a string is written through; size 0 when there is none.
struct OutputBuffer {
    char* bytes;    // start of the buffer
    int64_t size;   // its capacity in bytes
    int64_t used;   // bytes gathered and not yet written
    bool owned;     // allocated here (released after the string), not the table's tail
};

OutputBuffer choose_output_buffer(RecordEntry* record_table, int64_t count, int64_t need) {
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
    const int64_t spare = record_table_capacity - count - kTableTailGap;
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

// An output that replaces its target is flushed to the disk behind the writes.
void flush(OutputBuffer& buffer, int32_t channel) {
    if (buffer.used > 0) {
        write_or_fail(channel, buffer.bytes, buffer.used, kOutputDrivePlace);
        platform_start_replacement_writeback(channel);
    }
    buffer.used = 0;
}

// Adds length bytes to the buffer, writing it out first when they do not fit behind what it
// holds; bytes that could never fit go out on their own.
inline void put(OutputBuffer& buffer, int32_t channel, const char* bytes, int64_t length) {
    if (buffer.used + length > buffer.size) {
        flush(buffer, channel);
        if (length > buffer.size) {
            write_or_fail(channel, bytes, length, kOutputDrivePlace);
            return;
        }
    }
    std::memcpy(buffer.bytes + buffer.used, bytes, length);
    buffer.used += length;
}

void write_fixed(RecordEntry* record_table, int64_t count, int32_t channel) {
    const int64_t length = sort_params.record_length;
    OutputBuffer buffer = choose_output_buffer(record_table, count, length);
    for (int64_t r = 1; r <= count; ++r) {
        __builtin_prefetch(record_table[std::min(r + kWritePrefetchAhead, count)].text);
        if (buffer.bytes == nullptr) {
            write_or_fail(channel, record_table[r].text, length, kOutputDrivePlace);
        } else {
            put(buffer, channel, record_table[r].text, length);
        }
    }
    if (buffer.bytes != nullptr) flush(buffer, channel);
    if (buffer.owned) std::free(buffer.bytes);
}

void write_lines(RecordEntry* record_table, int64_t count, int32_t channel, LineEnd form) {
    OutputBuffer buffer = choose_output_buffer(record_table, count, sort_params.longest_record);
    const char* line_end = line_end_bytes(form);
    const int64_t end_length = line_end_length(form);
    for (int64_t r = 1; r <= count; ++r) {
        __builtin_prefetch(record_table[std::min(r + kWritePrefetchAhead, count)].text);
        const char* text = record_table[r].text;
        const int64_t length = record_table[r].length;
        if (buffer.bytes == nullptr) {
            write_or_fail(channel, text, length, kOutputDrivePlace);
            write_or_fail(channel, line_end, end_length, kOutputDrivePlace);
        } else if (buffer.used + length + end_length <= buffer.size) {
            std::memcpy(buffer.bytes + buffer.used, text, length);
            std::memcpy(buffer.bytes + buffer.used + length, line_end, end_length);
            buffer.used += length + end_length;
        } else {
            put(buffer, channel, text, length);
            put(buffer, channel, line_end, end_length);
        }
    }
    if (buffer.bytes != nullptr) flush(buffer, channel);
    if (buffer.owned) std::free(buffer.bytes);
}

// Percent of the input read so far; 0 when the input's size is not known.
int16_t percent_read() {
    if (input_file_size <= 0) return 0;
    return static_cast<int16_t>(static_cast<double>(input_bytes_read) * 100.0 /
                                static_cast<double>(input_file_size));
}

}  // namespace

void write_records(RecordEntry* record_table, int64_t count, int32_t channel, LineEnd line_end) {
    if (channel == kUserExitChannel) {
        const int length = sort_params.record_length > 0 ? sort_params.record_length : 0;
        for (int64_t r = 1; r <= count; ++r) user_output_exit(record_table[r].text, length);
    } else if (sort_params.record_length > 0) {
        write_fixed(record_table, count, channel);
    } else {
        write_lines(record_table, count, channel, line_end);
    }
}

void write_string(RecordEntry* record_table, int64_t count, int32_t channel, const char* name,
                  LineEnd line_end) {
    const int16_t now = percent_read();
    progress_span = static_cast<int16_t>(now - progress_base);
    std::printf("%s%3d%% Complete. ", blank_line, progress_base);
    sort_records(record_table, count);
    std::printf("\r%3d%% Complete.  %lld records ", now, static_cast<long long>(count));
    write_records(record_table, count, channel, line_end);
    std::printf("written to %s.\r", name);
}
