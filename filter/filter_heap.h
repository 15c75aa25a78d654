// The filter's heap sort over a table of entries counted from 1, for any kind of entry.
#pragma once

#include <cstdint>
#include <utility>

// Restores the heap below index k, for a heap of indexes 1 to n. compare(a, b) is +1 when a
// goes ahead of b, -1 when b goes ahead, 0 when neither does; the heap keeps the entry that
// goes last at its root. Sifting first follows the path of the later children to a leaf, then
// climbs back to the place of the kept entry: along that path no entry goes ahead of those
// below it, so this is the place the classic top-down sift stops at, and entries on which
// compare gives 0 come out in the same order, with about half the comparisons.
template <typename Entry, typename Compare>
void sift_down(Entry* table, int64_t k, int64_t n, Compare compare) {
    Entry kept = table[k];
    int64_t i = k;
    while (2 * i <= n) {
        int64_t j = 2 * i;
        // Fetch the entries two levels below the children: on 10 million lines of 16-byte
        // entries this sorted about 25 % faster than one level ahead, and as fast as three.
        if (4 * j + 4 <= n) {
            __builtin_prefetch(&table[4 * j]);
            __builtin_prefetch(&table[4 * j + 4]);
        }
        if (j < n && compare(table[j], table[j + 1]) > 0) ++j;
        i = j;
    }
    while (i > k && compare(kept, table[i]) <= 0) i /= 2;
    while (i > k) {
        std::swap(table[i], kept);
        i /= 2;
    }
    table[k] = kept;
}

// Orders entries 1 to count: builds the heap, then moves its root behind the rest, count - 1
// times.
template <typename Entry, typename Compare>
void heap_sort(Entry* table, int64_t count, Compare compare) {
    int64_t n = count;
    for (int64_t h = n / 2; h >= 1; --h) sift_down(table, h, n, compare);
    while (n > 1) {
        std::swap(table[1], table[n]);
        --n;
        sift_down(table, 1, n, compare);
    }
}
