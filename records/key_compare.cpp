// Binding comparators to the keys and comparing two records on them.
//
// bind_comparators chooses, once per key list, both the comparator of every key and the way
// compare_records handles it: character keys (C and every unlisted code) and numeric text
// keys are compared inline, every other type through its comparator. compare_records then
// walks the keys, major first, and stops at the first key that decides.
//
// Fixed and variable records locate a key by byte position. A key reads its length, or the
// width of its type when that is more (8 bytes for D); when those bytes reach past the end of
// either record, both keys are copied with the bytes past the end as NULs, so a short record
// orders the same whatever lies behind it in memory. A numeric text key ends at its length or
// at the record's end; it is read with a limit, or from a copy, never by ending it in place.
// Delimited records locate a key by field number; when two fields differ in length a character
// key compares the end of the shorter field as a NUL, a numeric key compares right-aligned
// copies, and a key that still ties puts the longer field ahead. A missing field puts its
// record behind one that has the field. No comparison writes into the records.
#include "records/key_compare.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "job/sort_params.h"
#include "records/compare_inline.h"
#include "records/delimited_fields.h"

FieldComparator key_comparators[kKeyEntries];

namespace {

// How compare_records handles a key, chosen by bind_comparators.
enum KeyHandling : uint8_t {
    kThroughComparator,  // call the bound comparator
    kInlineText,         // compare_text inline; a delimited key compares field ends (code C)
    kInlineOtherText,    // compare_text inline for any other unlisted code
    kInlineNumeric,      // compare_numeric_text, with plain decimals read inline
};

KeyHandling key_handling[kKeyEntries];

// Bytes from a key's start that its comparison reads: its length, or its type's width.
int key_reach[kKeyEntries];
// Bytes a binary key of type D, F, H, L or T reads whatever its length; 0 for other types.
int key_width[kKeyEntries];
// Bytes from the record's start that key i reads: both records at least this long compare in
// place.
int64_t key_extent[kKeyEntries];

// The most a key reads from its start (a length of 255), with the NUL a numeric copy ends with.
constexpr int kKeyCopySize = 256;

int type_width(char type) {
    switch (type) {
        case 'D': return 8;
        case 'F':
        case 'L': return 4;
        case 'H': return 2;
        case 'T': return 1;
        default: return 0;
    }
}

// The reach bytes of a key at start of a record of length bytes, those past its end as NULs.
const char* key_copy(const char* record, int64_t length, int start, int reach, char* copy) {
    int64_t have = length - start;
    if (have < 0) have = 0;
    if (have > reach) have = reach;
    std::memcpy(copy, record + start, static_cast<size_t>(have));
    std::memset(copy + have, 0, static_cast<size_t>(kKeyCopySize - have));
    return copy;
}

FieldComparator comparator_for(char type) {
    switch (type) {
        case '9': return compare_numeric_text;
        case 'B': return compare_binary;
        case 'D': return compare_double;
        case 'F': return compare_float;
        case 'H': return compare_int16;
        case 'L': return compare_int32;
        case 'N': return compare_dbase_numeric;
        case 'P': return compare_packed;
        case 'T': return compare_logical;
        case 'U': return compare_text_nocase;
        case 'X': return user_type_x;
        case 'Y': return user_type_y;
        case 'Z': return user_type_z;
        default: return compare_text;
    }
}

// The key's answer r turned into the record order: +1 when r is the key's order.
inline int ordered(int r, int order) {
    if (r == order) return 1;
    return r != 0 ? -1 : 0;
}

// Numeric text of at most length bytes each: plain decimals are read with the limit, any other
// text from a copy ended with a NUL.
int numeric_key_order(const char* p1, const char* p2, int length) {
    int aligned = aligned_decimal_order(p1, p2, length);
    if (aligned != kAlignedUnsuitable) return aligned;
    SimpleDecimal a;
    SimpleDecimal b;
    if (read_simple_decimal(p1, length, &a) && read_simple_decimal(p2, length, &b))
        return simple_decimal_order(a, b);
    char text1[kKeyCopySize];
    char text2[kKeyCopySize];
    std::memcpy(text1, p1, static_cast<size_t>(length));
    std::memcpy(text2, p2, static_cast<size_t>(length));
    text1[length] = '\0';
    text2[length] = '\0';
    return compare_numeric_text(text1, text2, length);
}

// Out of line, so the single character key of compare_records keeps a small frame.
[[gnu::noinline]] int compare_positioned(const char* first, int64_t first_length,
                                         const char* second, int64_t second_length, int keys) {
    for (int i = 0; i < keys; ++i) {
        const KeyField& key = sort_params.keys[i];
        const char* p1 = first + key.start;
        const char* p2 = second + key.start;
        char copy1[kKeyCopySize];
        char copy2[kKeyCopySize];
        if (first_length < key_extent[i] || second_length < key_extent[i]) {
            p1 = key_copy(first, first_length, key.start, key_reach[i], copy1);
            p2 = key_copy(second, second_length, key.start, key_reach[i], copy2);
        }
        int r;
        switch (key_handling[i]) {
            case kInlineText:
            case kInlineOtherText: r = text_order(p1, p2, key.length); break;
            case kInlineNumeric: r = numeric_key_order(p1, p2, key.length); break;
            default: r = key_comparators[i](p1, p2, key.length); break;
        }
        int result = ordered(r, key.order);
        if (result != 0) return result;
    }
    return 0;
}

// Character order of two delimited fields: fields hold no NUL, so the end of the shorter
// one, which the general rule compares as a NUL, is lower than any character.
inline int delimited_text_order(const char* p1, int len1, const char* p2, int len2) {
    int common = len1 < len2 ? len1 : len2;
    int r = common > 0 ? std::memcmp(p1, p2, static_cast<size_t>(common)) : 0;
    if (r != 0) return r < 0 ? -1 : 1;
    return len1 == len2 ? 0 : (len1 < len2 ? -1 : 1);
}

// A delimited record with its length, as compare_records is given it.
struct SizedRecord {
    const char* text;
    int64_t length;
};

// The field at p of record as a binary key of width bytes reads it: in place when the width
// lies inside the record, else from copy with the bytes past the record's end as NULs.
const char* binary_field(const SizedRecord& record, const char* p, int width, char* copy) {
    const int64_t start = p - record.text;
    if (start + width <= record.length) return p;
    return key_copy(record.text, record.length, static_cast<int>(start), width, copy);
}

// A key of any type but C: fields of unequal length are normalised or compared on their common
// part first. A case-blind key compares the end of the shorter field as a NUL, which is lower
// than any character, as the character key does. A binary key wider than its field reads on
// into the record, and as NULs past its end.
int compare_delimited_other(const SizedRecord& first, const SizedRecord& second,
                            const KeyField& key, FieldComparator comparator, int width,
                            const char* p1, int len1, const char* p2, int len2) {
    if (p1 == nullptr) return p2 == nullptr ? 0 : -1;
    if (p2 == nullptr) return 1;
    char copy1[kKeyCopySize];
    char copy2[kKeyCopySize];
    if (width > 0) {
        p1 = binary_field(first, p1, width, copy1);
        p2 = binary_field(second, p2, width, copy2);
    }
    int c = len1;
    char number1[kNumericBufferSize];
    char number2[kNumericBufferSize];
    int end_order = 0;
    if (len1 != len2) {
        char type = static_cast<char>(std::toupper(static_cast<unsigned char>(key.type)));
        if (type == '9') {
            p1 = normalise_numeric_field(first.text, number1, p1, &len1, key.start);
            p2 = normalise_numeric_field(second.text, number2, p2, &len2, key.start);
            c = kNumericFieldWidth;
        } else {
            c = len1 < len2 ? len1 : len2;
            if (type == 'U') end_order = len1 < len2 ? -1 : 1;
        }
    }
    int r = comparator(p1, p2, c);
    if (r == 0) r = end_order;
    int result = ordered(r, key.order);
    if (result == 0 && len1 != len2) result = len1 < len2 ? -1 : 1;
    return result;
}

[[gnu::noinline]] int compare_delimited(const SizedRecord& first, const SizedRecord& second,
                                        int keys) {
    for (int i = 0; i < keys; ++i) {
        const KeyField& key = sort_params.keys[i];
        int len1;
        int len2;
        const char* p1 = find_delimited_field(first.text, key.start, &len1);
        const char* p2 = find_delimited_field(second.text, key.start, &len2);
        if (p1 == nullptr) warn_missing_field(first.text, key.start);
        if (p2 == nullptr) warn_missing_field(second.text, key.start);
        int result;
        if (key_handling[i] != kInlineText)
            result = compare_delimited_other(first, second, key, key_comparators[i],
                                             key_width[i], p1, len1, p2, len2);
        else if (p1 == nullptr)
            result = p2 == nullptr ? 0 : -1;
        else if (p2 == nullptr)
            result = 1;
        else
            result = ordered(delimited_text_order(p1, len1, p2, len2), key.order);
        if (result != 0) return result;
    }
    return 0;
}

}  // namespace

void bind_comparators() {
    int slots = sort_params.key_slots < kKeyEntries ? sort_params.key_slots : kKeyEntries;
    for (int i = 0; i < slots; ++i) {
        KeyField& key = sort_params.keys[i];
        key.comparator = 0;
        key_comparators[i] = comparator_for(key.type);
        if (key_comparators[i] == compare_text)
            key_handling[i] = std::toupper(static_cast<unsigned char>(key.type)) == 'C'
                                  ? kInlineText
                                  : kInlineOtherText;
        else if (key_comparators[i] == compare_numeric_text)
            key_handling[i] = kInlineNumeric;
        else
            key_handling[i] = kThroughComparator;
        key_width[i] = type_width(key.type);
        key_reach[i] = std::max<int>(key.length, key_width[i]);
        key_extent[i] = static_cast<int64_t>(key.start) + key_reach[i];
    }
}

bool keys_order_strictly() {
    const int keys = std::min<int>(sort_params.key_slots - 1, kMaxKeys);
    for (int i = 0; i < keys; ++i) {
        const KeyField& key = sort_params.keys[i];
        if (key.order != 1 && key.order != -1) return false;
        const FieldComparator c = key_comparators[i];
        if (sort_params.record_length == -1) {
            if (std::toupper(static_cast<unsigned char>(key.type)) != 'C') return false;
        } else if (c != compare_text && c != compare_text_nocase && c != compare_binary &&
                   c != compare_int16 && c != compare_int32 && c != compare_logical) {
            return false;
        }
    }
    return true;
}

int compare_records(const char* first, int64_t first_length, const char* second,
                    int64_t second_length) {
    int keys = sort_params.key_slots - 1;
    if (keys <= 0) return 0;
    if (keys > kMaxKeys) keys = kMaxKeys;
    if (sort_params.record_length == -1)
        return compare_delimited({first, first_length}, {second, second_length}, keys);
    if (keys == 1 && (key_handling[0] == kInlineText || key_handling[0] == kInlineOtherText) &&
        first_length >= key_extent[0] && second_length >= key_extent[0]) {
        const KeyField& key = sort_params.keys[0];
        return ordered(text_order(first + key.start, second + key.start, key.length), key.order);
    }
    return compare_positioned(first, first_length, second, second_length, keys);
}
