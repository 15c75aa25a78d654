// sort(1)'s line keys as the engine's order of records: the keys of a LineOrder, then its last
// resort, with its key prefixes for the sort's fast path.
#pragma once

#include <utility>

#include "engine/record_order.h"
#include "records/line_keys.h"

class LineRecordOrder final : public RecordOrder {
public:
    // The engine's records are followed by a NUL in memory: whole lines collate in place.
    explicit LineRecordOrder(LineOrder order) : order_(std::move(order)) {
        order_.nul_after_line = true;
    }

    // +1: first goes ahead; -1: second goes ahead; 0: equal (the engine's signs, the reverse of
    // compare_lines').
    int compare(const char* first, int64_t first_length, const char* second,
                int64_t second_length) const override {
        return -compare_lines(order_, first, static_cast<size_t>(first_length), second,
                              static_cast<size_t>(second_length));
    }

    // Every order of a line key is a total order up to ties: numbers by value, NaNs by their
    // bytes, R keys by hash then bytes, text by bytes or by strcoll.
    bool orders_strictly() const override { return true; }

    // The comparisons keep their working copies per thread.
    bool thread_safe() const override { return true; }

    bool has_prefix() const override { return has_line_prefix(order_); }
    uint64_t prefix(const char* record, int64_t length) const override {
        return line_prefix(order_, record, static_cast<size_t>(length));
    }

    const LineOrder& line_order() const { return order_; }

private:
    LineOrder order_;
};
