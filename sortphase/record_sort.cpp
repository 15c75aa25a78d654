// Putting the record pointers of one memory load into key order.
//
// Both sorts exchange entries of the record table (from 1) and never move record text;
// the order is that of compare_records, a record going ahead when it compares +1.
//
// The QuickSort partitions around the middle entry, scanning from both ends (records equal to
// the pivot stop both scans, which keeps partitions balanced on runs of equal keys). The calls
// of the first four levels recurse into the left part and then the right part, as the progress
// display expects: when a call of level 2, 3 or 4 over more than 1000 records finishes, it
// prints a percentage. Below that level nothing is printed any more, and the sort continues
// in sort_deep, which recurses into the smaller part and loops on the larger one, so that the
// stack stays within about log2(count) frames whatever the data. Each partition depends only
// on the entries of its own range, so the order in which disjoint ranges are finished does
// not change the result: both forms give the same table.
//
// Both scans also stop at the ends of their range. With a consistent comparison they never get
// there; a user field type that compares inconsistently can then misorder records, but never
// makes the sort read or write outside the table.
#include "sortphase/record_sort.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "job/settings.h"
#include "records/key_compare.h"

int16_t progress_span = 0;

namespace {

int16_t depth = 0;  // recursion level of the QuickSort call running
int16_t step = 0;   // progress quarters done, in percent of the load

// Deepest call level that still prints a progress line when it finishes (it prints with the
// level above it, 3, as its depth): the display covers three levels.
constexpr int16_t kLastProgressDepth = 4;

// Partitions larger than this many records show progress when they finish.
constexpr int64_t kProgressMinimum = 1000;

// How many entries ahead the partition scans ask for the record text they will compare: the
// records lie scattered over the load, and fetching them early keeps several misses in flight.
constexpr int64_t kPrefetchAhead = 16;

// The one comparison of both sorts: does record a go ahead of record b?
inline bool goes_ahead(const RecordEntry& a, const RecordEntry& b) {
    return compare_records(a.text, a.length, b.text, b.length) > 0;
}

// Splits entries low..high (low < high) around the middle entry; on return every entry below i
// does not go behind the pivot, every entry above j does not go ahead of it, and i > j.
inline void partition(RecordEntry* table, int64_t low, int64_t high, int64_t& i, int64_t& j) {
    const RecordEntry pivot = table[low + (high - low) / 2];
    i = low;
    j = high;
    do {
        while (i < high && goes_ahead(table[i], pivot)) {
            ++i;
            __builtin_prefetch(table[std::min(i + kPrefetchAhead, high)].text);
        }
        while (j > low && goes_ahead(pivot, table[j])) {
            --j;
            __builtin_prefetch(table[std::max(j - kPrefetchAhead, low)].text);
        }
        if (i <= j) {
            std::swap(table[i], table[j]);
            ++i;
            --j;
        }
    } while (i <= j);
}

// The same QuickSort without progress, its stack bounded by recursing into the smaller part.
void sort_deep(RecordEntry* table, int64_t low, int64_t high) {
    while (low < high) {
        int64_t i;
        int64_t j;
        partition(table, low, high, i, j);
        if (j - low < high - i) {
            if (low < j) sort_deep(table, low, j);
            low = i;
        } else {
            if (i < high) sort_deep(table, i, high);
            high = j;
        }
    }
}

// The progress line of a call that has just finished, d being the level it returns to.
void show_progress(int16_t d) {
    if (d == 1) {
        std::printf("\r%3d%%", progress_base + progress_span / 2);
        step = 50;
    } else if (d == 2) {
        step += 25;
        std::printf("\r%3d%%", progress_base + step * progress_span / 100);
    } else if (d == 3) {
        std::printf("\r%3d%%", progress_base + (step + 13) * progress_span / 100);
    }
}

}  // namespace

void sort_records(RecordEntry* record_table, int64_t count) {
    depth = 0;
    step = 0;
    std::fputs("   ", stderr);
    if (std::toupper(static_cast<unsigned char>(sort_params.method)) == 'H') {
        heap_sort(record_table, count);
    } else {
        quick_sort(1, count, record_table);
    }
}

void quick_sort(int64_t low, int64_t high, RecordEntry* record_table) {
    ++depth;
    if (low < high) {
        if (depth > kLastProgressDepth) {
            sort_deep(record_table, low, high);
        } else {
            int64_t i;
            int64_t j;
            partition(record_table, low, high, i, j);
            if (low < j) quick_sort(low, j, record_table);
            if (i < high) quick_sort(i, high, record_table);
        }
    }
    --depth;
    if (high - low > kProgressMinimum) show_progress(depth);
}

void heap_sort(RecordEntry* record_table, int64_t count) {
    for (int64_t k = count / 2; k >= 1; --k) sift(record_table, k, count);
    for (int64_t m = count; m > 1;) {
        std::swap(record_table[1], record_table[m]);
        --m;
        sift(record_table, 1, m);
    }
}

void sift(RecordEntry* record_table, int64_t k, int64_t m) {
    const RecordEntry saved = record_table[k];
    for (int64_t c = 2 * k; c <= m; c *= 2) {
        if (c < m && goes_ahead(record_table[c], record_table[c + 1])) ++c;
        if (!goes_ahead(saved, record_table[c])) break;
        record_table[k] = record_table[c];
        k = c;
    }
    record_table[k] = saved;
}
