// Comparing two records on ORDAXOS2's keys: the KeyFields of a job, bound once.
//
// A KeyFieldOrder binds a comparator to each key from its type code, picks the comparison each
// key needs and the key prefix the sort may use, and then compares records on those keys. The
// comparators are kept in the order, not in the KeyFields: a native function pointer does not
// fit their 32-bit comparator field, which the order never reads (SORTPARM.DAT writes it as 0).
#pragma once

#include <cstdint>

#include "engine/record_order.h"
#include "engine/reporter.h"
#include "records/delimited_fields.h"
#include "records/field_comparators.h"
#include "records/key_field.h"
#include "records/key_prefix.h"

// Bytes every record store keeps after the room it reads records into: the NUL that ends the
// last line, and room for the word loads of prefetching near the end (the comparison itself
// reads nothing past a record's length).
constexpr int64_t kRecordSlack = 16;

class KeyFieldOrder final : public RecordOrder {
public:
    // The first key_slots - 1 keys of keys (at most kMaxKeys), for records of record_length:
    // 1-4096 fixed, 0 variable lines, -1 delimited lines. Warnings of delimited comparisons go
    // to reporter.
    KeyFieldOrder(const KeyField* keys, int key_slots, int16_t record_length, Reporter& reporter);

    // +1: first goes ahead; -1: second goes ahead; 0: equal on every key. The bytes a key reads
    // past a record's length read as NUL, whatever follows the record in memory. A line record
    // is also ended by a NUL right after its length (a NUL inside it ends it for the delimited
    // field search).
    int compare(const char* first, int64_t first_length, const char* second,
                int64_t second_length) const override;

    // True for keys of types C, U, B, H, L, T and delimited C, ascending or descending: no NaN
    // of F or D, which compares +1 both ways, and no user type, whose comparator is the user's.
    bool orders_strictly() const override;

    // False when a user field type is among the keys: a user's comparator may not be safe to
    // call from several threads at once.
    bool thread_safe() const override;

    // Delimited records warn of a missing field or a numeric key too long to compare.
    bool can_warn() const override { return record_length_ == -1; }
    bool warns_on(const char* record, int64_t length) const override;

    bool has_prefix() const override { return prefix_.any(); }
    uint64_t prefix(const char* record, int64_t length) const override {
        return prefix_.of(record, length);
    }
    bool prefix_whole() const override { return prefix_.whole(); }

    // The comparator bound to key i.
    FieldComparator comparator(int i) const { return comparators_[i]; }

    // How compare handles a key.
    enum Handling : uint8_t {
        kThroughComparator,  // call the bound comparator
        kInlineText,         // compare_text inline; a delimited key compares field ends (code C)
        kInlineOtherText,    // compare_text inline for any other unlisted code
        kInlineNumeric,      // compare_numeric_text, with plain decimals read inline
    };

private:
    struct SizedRecord {
        const char* text;
        int64_t length;
    };
    int compare_positioned(const char* first, int64_t first_length, const char* second,
                           int64_t second_length) const;
    int compare_delimited(const SizedRecord& first, const SizedRecord& second) const;
    int compare_delimited_other(const SizedRecord& first, const SizedRecord& second, int i,
                                const char* p1, int len1, const char* p2, int len2) const;

    KeyField keys_[kMaxKeys];
    int count_ = 0;
    int16_t record_length_ = 0;
    FieldComparator comparators_[kMaxKeys];
    Handling handling_[kMaxKeys];
    int reach_[kMaxKeys];    // bytes from a key's start that its comparison reads
    int width_[kMaxKeys];    // bytes a binary key of type D, F, H, L or T reads; 0 for others
    int64_t extent_[kMaxKeys];  // bytes from the record's start that key i reads
    KeyPrefix prefix_;
    mutable FieldWarnings warnings_;
};
