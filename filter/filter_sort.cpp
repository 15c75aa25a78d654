// The filter's comparison, heap sort and output of the sorted lines.
//
// A line's sort key is the concatenation of its fields for the slots that take part, in slot
// order. A field reads the line's bytes from the slot's start for the slot's length; it ends
// at the first NUL, and where it runs past the line end (or starts beyond it) the missing
// bytes count as NUL, so a shorter line goes ahead in ascending order and a key never reads
// outside its line. A descending field has its bytes inverted (255 - byte). Comparing two keys
// byte by byte then gives exactly what comparing slot by slot gives, and the first 8 bytes of
// the key, stored big-endian in the record table as key_prefix, decide most comparisons as one
// integer comparison without touching the lines. Only equal prefixes look at the lines, and
// not even then when the whole key fits in the prefix.
//
// The heap keeps the line that goes last at its root. Sifting down first follows the path of
// the later children to a leaf, then climbs back to the place of the kept entry (filter_heap.h),
// which gives the classic top-down sift's order with about half the comparisons.
//
// On several threads (thread_count(), ORDAX_THREADS) the output is the same, byte for byte:
// - Reading and splitting (filter_input.cpp): a file is read in 16 MiB pieces at once; the
//   line ends are counted piece by piece, then each piece enters its lines at the table entries
//   the counts give. The table is the single-threaded one, entry for entry.
// - Ordering (filter_parallel_sort.cpp): the heap sort leaves lines that no slot decides in an
//   order of its own, so the order cannot come from another sort as such. But the keys decide
//   everything else: when no two lines have the same key there is just one order, and any sort
//   finds it. So a sample sort orders (prefix, entry number) pairs on all threads, in buckets
//   of key ranges, and looks for two neighbours with the same key. If there are none, that is
//   the order. If there are, each line gets the rank of its key among the distinct keys and the
//   heap sort runs as above on (rank, entry number) pairs: its comparisons give the same answers
//   as on the lines, so it makes the same moves and leaves the same order, on entries of 4 or 8
//   bytes that never touch the lines.
// - Writing: threads gather the lines in that order into blocks of up to 32 MiB, and one block
//   is written while the next is gathered.
// Fewer than 16384 lines, or one thread, take the single-threaded way throughout; so does the
// ordering when its working memory (about 20 bytes a line) cannot be had.
//
// bench/filter_bench.sh measures the parallel way against one thread and GNU sort; the figures
// and the machine they were taken on are in bench/measurements.md (writing, the kernel's copy
// into the page cache, is the largest part).
#include "filter/filter_sort.h"

#include <cstring>
#include <memory>

#include "filter/filter_heap.h"
#include "filter/filter_parallel_sort.h"
#include "filter/filter_state.h"
#include "platform/file_io.h"
#include "platform/output_writer.h"
#include "records/line_rule.h"

namespace {

// A slot that takes part in comparing.
struct ActiveKey {
    int64_t start;   // byte offset of the field
    int64_t length;  // bytes of the field
    int32_t order;   // -1 ascending, +1 descending
};

ActiveKey active_keys[kFilterKeySlots];  // the slots that take part, in slot order
int active_key_count = 0;                // entries of active_keys
bool prefix_holds_whole_key = false;     // every key byte fits in key_prefix

constexpr int kPrefixBytes = 8;
// Entries ahead of the one being written whose lines are fetched early: 16 took about 0.4 s off
// writing the 10 million lines of bench/filter_bench.sh (of 7 s in all).
constexpr int64_t kWritePrefetchDistance = 16;

// -1, 0, +1 as the field of a goes before, with, after the field of b (ascending sense).
int compare_field(const ActiveKey& key, const uint8_t* a, int64_t length_a, const uint8_t* b,
                  int64_t length_b) {
    int64_t end = key.start + key.length;
    if (end <= length_a && end <= length_b) {
        int r = std::strncmp(reinterpret_cast<const char*>(a + key.start),
                             reinterpret_cast<const char*>(b + key.start),
                             static_cast<size_t>(key.length));
        return (r > 0) - (r < 0);
    }
    for (int64_t position = key.start; position < end; ++position) {
        uint8_t byte_a = position < length_a ? a[position] : 0;
        uint8_t byte_b = position < length_b ? b[position] : 0;
        if (byte_a != byte_b) return byte_a < byte_b ? -1 : 1;
        if (byte_a == 0) return 0;
    }
    return 0;
}

// compare_lines on the lines themselves, given their lengths: the keys of ordf32.
int compare_line_keys(const uint8_t* first, int64_t length_first, const uint8_t* second,
                      int64_t length_second) {
    for (int i = 0; i < active_key_count; ++i) {
        int r = compare_field(active_keys[i], first, length_first, second, length_second);
        if (r != 0) return r == active_keys[i].order ? 1 : -1;
    }
    return 0;
}

// An output that replaces its file is flushed to the disk behind the writes.
void flush_output(int64_t used) {
    if (platform_write(output_handle, output_buffer, used) != used)
        fatal_error("Output error.  Output Device probably full.\n");
    start_output_writeback(output_handle);
}

}  // namespace

void prepare_keys() {
    active_key_count = 0;
    int64_t key_bytes = 0;
    for (int i = 0; i < key_count; ++i) {
        const FilterKey& slot = filter_keys[i];
        if (slot.order == 0) continue;
        active_keys[active_key_count++] = ActiveKey{slot.start, slot.length, slot.order};
        key_bytes += slot.length;
    }
    prefix_holds_whole_key = key_bytes <= kPrefixBytes;
}

int64_t record_length(const uint8_t* record) {
    // An LF as the input's very first byte is a line end only in an LF file.
    const uint8_t* scan = record == input_buffer && !first_byte_ends_line ? record + 1 : record;
    const uint8_t* data_end = input_buffer + data_length;
    return line_text_end(record, find_line_feed(scan, data_end)) - record;
}

uint64_t line_key_prefix(const uint8_t* line, int64_t length) {
    uint64_t prefix = 0;
    int filled = 0;
    for (int i = 0; i < active_key_count && filled < kPrefixBytes; ++i) {
        const ActiveKey& key = active_keys[i];
        uint8_t invert = key.order > 0 ? 0xFF : 0x00;
        bool ended = false;
        for (int64_t position = key.start;
             position < key.start + key.length && filled < kPrefixBytes; ++position) {
            uint8_t byte = 0;
            if (!ended && position < length) byte = line[position];
            if (byte == 0) ended = true;
            prefix = (prefix << 8) | static_cast<uint8_t>(byte ^ invert);
            ++filled;
        }
    }
    if (filled < kPrefixBytes) prefix <<= 8 * (kPrefixBytes - filled);
    return prefix;
}

int compare_lines(const SortEntry& first, const SortEntry& second) {
    if (first.key_prefix != second.key_prefix) return first.key_prefix < second.key_prefix ? 1 : -1;
    if (prefix_holds_whole_key) return 0;
    return compare_line_keys(first.record, record_length(first.record), second.record,
                             record_length(second.record));
}

bool line_key_prefix_is_whole_key() { return prefix_holds_whole_key; }

int64_t table_line_length(int64_t entry) {
    const uint8_t* record = record_table[entry].record;
    return line_text_end(record, record_table[entry + 1].record - 1) - record;
}

int compare_table_entries(int64_t first, int64_t second) {
    return compare_line_keys(record_table[first].record, table_line_length(first),
                           record_table[second].record, table_line_length(second));
}

namespace {

// compare_lines as a type of its own, so that the heap sort's comparisons are inlined.
constexpr auto kCompareLines = [](const SortEntry& first, const SortEntry& second) {
    return compare_lines(first, second);
};

}  // namespace

void sift_line_down(int64_t k, int64_t n) { sift_down(record_table, k, n, kCompareLines); }

void sort_lines(int64_t count) { heap_sort(record_table, count, kCompareLines); }

void write_sorted(int64_t count) {
    if (parallel_sort_applies(count)) {
        std::unique_ptr<uint32_t[]> order = parallel_line_order(count);
        if (order != nullptr) {
            write_in_order(order.get(), count);
            return;
        }
    }
    sort_lines(count);
    int64_t used = 0;
    for (int64_t i = 1; i <= count; ++i) {
        if (i + kWritePrefetchDistance <= count)
            __builtin_prefetch(record_table[i + kWritePrefetchDistance].record);
        const uint8_t* record = record_table[i].record;
        int64_t length = record_length(record);
        if (used + length + output_line_end_length > output_buffer_size) {
            flush_output(used);
            used = 0;
        }
        if (length + output_line_end_length > output_buffer_size) {
            // Too long for the buffer: the line goes out on its own, its line end after it.
            if (platform_write(output_handle, record, length) != length)
                fatal_error("Output error.  Output Device probably full.\n");
        } else {
            std::memcpy(output_buffer + used, record, static_cast<size_t>(length));
            used += length;
        }
        std::memcpy(output_buffer + used, output_line_end,
                    static_cast<size_t>(output_line_end_length));
        used += output_line_end_length;
    }
    flush_output(used);
}
