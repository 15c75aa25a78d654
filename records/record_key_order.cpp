// Comparing records on field keys and typed keys, then on the whole records.
#include "records/record_key_order.h"

#include <utility>

#include "records/field_comparators.h"
#include "records/key_field.h"

namespace {

// The type code and comparator a typed key has among ORDAXOS2's keys, for its prefix; false
// for a key that has none there (kSortText, or a position or length beyond a key field's).
bool as_key_field(const TypedKey& key, KeyField& field, FieldComparator& comparator) {
    // KeyField holds the start as int16_t and the length as uint8_t, so a larger value would be
    // cut by the casts below and the prefix would describe other bytes than the key compares.
    if (key.start > INT16_MAX || key.length > 255) return false;
    struct Code {
        char type;
        FieldComparator comparator;
    };
    Code code;
    switch (key.type) {
        case TypedKeyType::kText: code = {'C', compare_text}; break;
        case TypedKeyType::kFold: code = {'U', compare_text_nocase}; break;
        case TypedKeyType::kBytes: code = {'B', compare_binary}; break;
        case TypedKeyType::kInt16: code = {'H', compare_int16}; break;
        case TypedKeyType::kInt32: code = {'L', compare_int32}; break;
        case TypedKeyType::kFloat32: code = {'F', compare_float}; break;
        case TypedKeyType::kFloat64: code = {'D', compare_double}; break;
        case TypedKeyType::kDecimal: code = {'9', compare_numeric_text}; break;
        case TypedKeyType::kPacked: code = {'P', compare_packed}; break;
        case TypedKeyType::kLogical: code = {'T', compare_logical}; break;
        case TypedKeyType::kDbaseNumber: code = {'N', compare_dbase_numeric}; break;
        default: return false;
    }
    field = KeyField{};
    field.start = static_cast<int16_t>(key.start);
    field.length = static_cast<uint8_t>(key.length);
    field.order = key.reverse ? 1 : -1;
    field.type = code.type;
    comparator = code.comparator;
    return true;
}

// Offsets of a key's ends within a text of fields whose first byte is at 0 and whose last
// field's value begins at last_start: sort(1)'s rules for b, .C and a field end.
KeySpan key_within(const LineOrder& order, const LineKey& key, const char* text, size_t length,
                   size_t last_start, bool end_field_present) {
    const char* end = text + length;
    auto skip_blanks = [&](const char* p) {
        while (p < end && order.locale.blank[static_cast<unsigned char>(*p)]) ++p;
        return p;
    };
    auto advance = [&](const char* p, int64_t count) {
        // Compares the count with the bytes left before adding it, so no pointer past the end is
        // ever formed: with 3 bytes left, a count of 10 gives end.
        return count >= end - p ? end : p + count;
    };
    const char* begin = text;
    if (key.skip_start_blanks) begin = skip_blanks(begin);
    // The offset counts from the first nonblank when b is set: on "  abc" with start_char 1 the
    // key begins at 'b'.
    begin = advance(begin, key.start_char);
    const char* limit = end;
    // An end_char of 0 takes the whole end field, and a missing end field leaves the key running
    // to the end of the text. Otherwise the count begins at the last field: "ab,cde" with
    // last_start 3 and end_char 2 gives "ab,cd".
    if (key.end_field != kLineEnd && key.end_char != 0 && end_field_present) {
        limit = text + last_start;
        if (key.skip_end_blanks) limit = skip_blanks(limit);
        limit = advance(limit, key.end_char);
    }
    // An end before the start (start_char 4, end_char 2 in one field) makes an empty key; callers
    // cast end - begin to size_t, where a negative length would turn huge.
    return {begin, limit < begin ? begin : limit};
}

}  // namespace

KeySpan find_csv_key(const CsvFormat& format, const LineOrder& order, const LineKey& key,
                     const char* record, size_t length, std::string& scratch) {
    const KeySpan empty{record + length, record + length};
    if (key.end_field != kLineEnd && key.end_field < key.start_field) return empty;
    CsvField first = find_csv_field(format, record, length, key.start_field);
    if (!first.present) return empty;
    // A single plain field is read in place, with no copy. It is its own last field, so last_start
    // is 0.
    if (key.end_field == key.start_field && first.plain)
        return key_within(order, key, record + first.begin, first.end - first.begin, 0, true);
    // From here the returned span points into scratch, so it holds only until the caller changes
    // or reuses that string.
    scratch.clear();
    append_csv_value(record, length, first, scratch);
    size_t last_start = 0;
    bool end_present = key.end_field == key.start_field;
    CsvField field = first;
    for (int64_t number = key.start_field + 1;
         key.end_field == kLineEnd || number <= key.end_field; ++number) {
        field = find_next_csv_field(format, record, length, field);
        // Fields run out before end_field: end_present stays false, so end_char is not applied to
        // some earlier field.
        if (!field.present) break;
        scratch.push_back(format.separator);
        // Kept as an offset, since the appends may move the string's storage. For the fields "b,c"
        // (quoted) and d, scratch becomes b,c,d and last_start is 4.
        last_start = scratch.size();
        append_csv_value(record, length, field, scratch);
        if (number == key.end_field) end_present = true;
    }
    return key_within(order, key, scratch.data(), scratch.size(), last_start, end_present);
}

RecordKeyOrder::RecordKeyOrder(LineOrder order, std::vector<RecordKey> keys,
                               std::optional<CsvFormat> csv, bool nul_after_record)
    : order_(std::move(order)), keys_(std::move(keys)), csv_(std::move(csv)) {
    // With no keys left in it, order_ makes compare_lines compare whole records, which is what the
    // last resort needs; the keys are walked in compare_records.
    order_.keys.clear();
    order_.nul_after_line = nul_after_record;
    if (keys_.empty()) {
        prefix_kind_ = PrefixKind::kLine;
        line_prefix_order_ = order_;
        return;
    }
    if (keys_.front().typed) {
        KeyField fields[kMaxKeys];
        FieldComparator comparators[kMaxKeys];
        int count = 0;
        // Only the unbroken run of leading typed keys may feed the prefix: a key taken from behind
        // a skipped one would decide before it.
        while (count < static_cast<int>(keys_.size()) && count < kMaxKeys &&
               keys_[count].typed &&
               as_key_field(keys_[count].at, fields[count], comparators[count]))
            ++count;
        // When no leading key translates or bind declines, the kind stays kNone and compare alone
        // decides.
        if (count > 0 && typed_prefix_.bind(fields, comparators, count, 0))
            prefix_kind_ = PrefixKind::kTyped;
        return;
    }
    LineKey key = keys_.front().field;
    if (csv_) {
        // The prefix of the key's text, found first: the whole text is the key.
        key.start_field = 0;
        key.start_char = 0;
        key.end_field = kLineEnd;
        key.end_char = 0;
        key.skip_start_blanks = false;
        key.skip_end_blanks = false;
    }
    line_prefix_order_ = order_;
    line_prefix_order_.keys = {key};
    // The text given for a CSV key may lie inside a record, with a separator and not a NUL behind
    // it, so it can't be collated in place.
    line_prefix_order_.nul_after_line = false;
    if (has_line_prefix(line_prefix_order_))
        prefix_kind_ = csv_ ? PrefixKind::kCsv : PrefixKind::kLine;
}

int RecordKeyOrder::compare_field_key(const LineKey& key, const char* a, int64_t a_length,
                                      const char* b, int64_t b_length) const {
    if (!csv_) {
        KeySpan x = find_key(order_, key, a, static_cast<size_t>(a_length));
        KeySpan y = find_key(order_, key, b, static_cast<size_t>(b_length));
        return compare_key_texts(order_, key, x.begin, static_cast<size_t>(x.end - x.begin),
                                 y.begin, static_cast<size_t>(y.end - y.begin));
    }
    // Both spans must live until the comparison, so each side needs its own buffer. They are per
    // thread because compare may run on several threads at once, and they keep their capacity
    // between calls.
    thread_local std::string scratch[2];
    KeySpan x = find_csv_key(*csv_, order_, key, a, static_cast<size_t>(a_length), scratch[0]);
    KeySpan y = find_csv_key(*csv_, order_, key, b, static_cast<size_t>(b_length), scratch[1]);
    return compare_key_texts(order_, key, x.begin, static_cast<size_t>(x.end - x.begin), y.begin,
                             static_cast<size_t>(y.end - y.begin));
}

int RecordKeyOrder::compare_records(const char* first, int64_t first_length, const char* second,
                                    int64_t second_length) const {
    for (const RecordKey& key : keys_) {
        const int diff =
            key.typed
                ? compare_typed_key(order_, key.at, first, first_length, second, second_length)
                : compare_field_key(key.field, first, first_length, second, second_length);
        if (diff != 0) return diff;
    }
    // Without keys the whole-record comparison is the only order, so it runs whatever last_resort
    // says; with keys, it runs only when last_resort is set.
    if (!keys_.empty() && !order_.last_resort) return 0;
    return compare_lines(order_, first, static_cast<size_t>(first_length), second,
                         static_cast<size_t>(second_length));
}

int RecordKeyOrder::compare(const char* first, int64_t first_length, const char* second,
                            int64_t second_length) const {
    return -compare_records(first, first_length, second, second_length);
}

uint64_t RecordKeyOrder::prefix(const char* record, int64_t length) const {
    switch (prefix_kind_) {
        case PrefixKind::kNone: return kNoPrefix;
        case PrefixKind::kTyped: return typed_prefix_.of(record, length);
        case PrefixKind::kLine:
            return line_prefix(line_prefix_order_, record, static_cast<size_t>(length));
        case PrefixKind::kCsv: {
            thread_local std::string scratch;
            // Uses the same key finder as compare_field_key, so that prefix and comparison see the
            // same text.
            KeySpan span = find_csv_key(*csv_, order_, keys_.front().field, record,
                                        static_cast<size_t>(length), scratch);
            // The span is already cut to the key, which is why line_prefix_order_ has no offsets:
            // start_char 1 on "abcd" gives "bcd" here, and applying it again would give "cd".
            return line_prefix(line_prefix_order_, span.begin,
                               static_cast<size_t>(span.end - span.begin));
        }
    }
    return kNoPrefix;
}
