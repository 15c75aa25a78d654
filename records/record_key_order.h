// The order of records on keys of both kinds, in the order given: sort(1)'s field keys (fields
// split by blanks or a separator, or the fields of CSV records) and keys at byte positions of
// the field types (records/typed_keys.h); then the last resort of sort(1), the whole records.
//
// A CSV field key reads fields as their values (quotes undone): a key from field m to field n is
// the values of fields m..n joined by the separator, so that on CSV without quoting it is the
// key `sort -t, -km,n` reads; its character offsets and b count within the values.
//
// Key prefixes: those of the first key, as its kind gives them (a typed key's as ORDAXOS2's keys
// have them, a field key's as sort(1)'s line keys have them, from the CSV value for a CSV key),
// or of the whole record when there is no key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/record_order.h"
#include "records/csv_fields.h"
#include "records/key_prefix.h"
#include "records/line_keys.h"
#include "records/typed_keys.h"

struct RecordKey {
    bool typed = false;  // a key at a byte position; otherwise a field key
    LineKey field;       // !typed
    TypedKey at;         // typed
};

class RecordKeyOrder final : public RecordOrder {
public:
    // keys in the order given; order holds what they share (locale, separator, salt, last
    // resort, global -r; its own keys are not used). csv: field keys name CSV fields.
    // nul_after_record: every record given is followed by a NUL in memory (lines in the
    // engine's loads), so whole records collate in place.
    RecordKeyOrder(LineOrder order, std::vector<RecordKey> keys, std::optional<CsvFormat> csv,
                   bool nul_after_record);

    // +1: first goes ahead; -1: second goes ahead; 0: equal.
    int compare(const char* first, int64_t first_length, const char* second,
                int64_t second_length) const override;

    // Every key's order is total up to ties (NaNs of f32 and f64 have their own place).
    bool orders_strictly() const override { return true; }
    bool thread_safe() const override { return true; }

    bool has_prefix() const override { return prefix_kind_ != PrefixKind::kNone; }
    uint64_t prefix(const char* record, int64_t length) const override;

    // -1: first goes ahead; 0: equal; +1: second goes ahead (compare_lines' signs).
    int compare_records(const char* first, int64_t first_length, const char* second,
                        int64_t second_length) const;

    const std::vector<RecordKey>& keys() const { return keys_; }

private:
    int compare_field_key(const LineKey& key, const char* a, int64_t a_length, const char* b,
                          int64_t b_length) const;

    enum class PrefixKind : uint8_t { kNone, kTyped, kLine, kCsv };

    LineOrder order_;  // no keys: the last resort
    std::vector<RecordKey> keys_;
    std::optional<CsvFormat> csv_;
    PrefixKind prefix_kind_ = PrefixKind::kNone;
    KeyPrefix typed_prefix_;  // kTyped: the leading typed keys
    LineOrder line_prefix_order_;  // kLine, kCsv: one key (for kCsv over the whole value)
};

// The key text of a CSV field key in record: its bytes in place, or a copy in scratch.
KeySpan find_csv_key(const CsvFormat& format, const LineOrder& order, const LineKey& key,
                     const char* record, size_t length, std::string& scratch);
