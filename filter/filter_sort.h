// The filter's comparison, heap sort and output of the sorted lines.
#pragma once

#include <cstdint>

#include "filter/filter_files.h"
#include "filter/filter_input.h"
#include "filter/filter_keys.h"

// The lines of a table in the order of the keys.
class LineSort {
public:
    LineSort(LineTable& lines, const LineKeys& keys) : lines_(lines), keys_(keys) {}

    // +1 when first goes ahead of second, -1 when second goes ahead, 0 when no slot decides.
    int compare(const SortEntry& first, const SortEntry& second) const {
        if (first.key_prefix != second.key_prefix)
            return first.key_prefix < second.key_prefix ? 1 : -1;
        if (keys_.prefix_is_whole_key()) return 0;
        return keys_.compare(first.record, lines_.record_length(first.record), second.record,
                             lines_.record_length(second.record));
    }

    // compare on the lines of two table entries, not looking at their prefixes.
    int compare_table_entries(int64_t first, int64_t second) const {
        const SortEntry* table = lines_.record_table;
        return keys_.compare(table[first].record, lines_.table_line_length(first),
                             table[second].record, lines_.table_line_length(second));
    }

    // Restores the heap below table index k, for a heap of indexes 1 to n.
    void sift_down(int64_t k, int64_t n);

    // Orders record table entries 1 to count.
    void sort(int64_t count);

    // Sorts, on several threads where parallel_sort_applies, then writes every record with
    // the table's output line end to the output of files through the output buffer.
    void write_sorted(int64_t count, const FilterFiles& files);

    const LineTable& lines() const { return lines_; }
    const LineKeys& keys() const { return keys_; }

private:
    LineTable& lines_;
    const LineKeys& keys_;
};
