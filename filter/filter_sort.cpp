// The filter's comparison, heap sort and output of the sorted lines.
//
// The keys (filter_keys.h) decide most comparisons by the lines' prefixes, without touching the
// lines. Only equal prefixes look at the lines, and not even then when the whole key fits in
// the prefix.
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

namespace {

// Entries ahead of the one being written whose lines are fetched early: 16 took about 0.4 s off
// writing the 10 million lines of bench/filter_bench.sh (of 7 s in all).
constexpr int64_t kWritePrefetchDistance = 16;

}  // namespace

void LineSort::sift_down(int64_t k, int64_t n) {
    ::sift_down(lines_.record_table, k, n,
                [this](const SortEntry& first, const SortEntry& second) {
                    return compare(first, second);
                });
}

void LineSort::sort(int64_t count) {
    heap_sort(lines_.record_table, count, [this](const SortEntry& first, const SortEntry& second) {
        return compare(first, second);
    });
}

void LineSort::write_sorted(int64_t count, const FilterFiles& files) {
    if (parallel_sort_applies(count)) {
        std::unique_ptr<uint32_t[]> order = parallel_line_order(*this, count);
        if (order != nullptr) {
            write_in_order(lines_, order.get(), count, files);
            return;
        }
    }
    sort(count);
    const SortEntry* record_table = lines_.record_table;
    uint8_t* output_buffer = lines_.output_buffer;
    const int64_t output_buffer_size = lines_.output_buffer_size;
    const char* line_end = lines_.output_line_end;
    const int64_t line_end_length = lines_.output_line_end_length;
    // An output that replaces its file is flushed to the disk behind the writes.
    auto flush_output = [&](int64_t used) {
        files.write(output_buffer, used);
        files.start_writeback();
    };
    int64_t used = 0;
    for (int64_t i = 1; i <= count; ++i) {
        if (i + kWritePrefetchDistance <= count)
            __builtin_prefetch(record_table[i + kWritePrefetchDistance].record);
        const uint8_t* record = record_table[i].record;
        int64_t length = lines_.record_length(record);
        if (used + length + line_end_length > output_buffer_size) {
            flush_output(used);
            used = 0;
        }
        if (length + line_end_length > output_buffer_size) {
            // Too long for the buffer: the line goes out on its own, its line end after it.
            files.write(record, length);
        } else {
            std::memcpy(output_buffer + used, record, static_cast<size_t>(length));
            used += length;
        }
        std::memcpy(output_buffer + used, line_end, static_cast<size_t>(line_end_length));
        used += line_end_length;
    }
    flush_output(used);
}
