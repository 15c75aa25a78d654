// Binding comparators to the keys and comparing two records on them.
//
// bind_comparators chooses, once per key list, both the comparator of every key and the way
// compare_records handles it: character keys (C and every unlisted code) and numeric text
// keys are compared inline, every other type through its comparator. compare_records then
// walks the keys, major first, and stops at the first key that decides.
//
// Fixed and variable records locate a key by byte position. Numeric text keys must end with
// their field, so a NUL is stored after the field and put back; plain decimals are read up to
// the field's end instead, which needs no write. Delimited records locate a key by field
// number; when two fields differ in length a character key compares the end of the shorter
// field as a NUL, a numeric key compares right-aligned copies, and a key that still ties puts
// the longer field ahead. A missing field puts its record behind one that has the field.
#include "records/key_compare.h"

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

int numeric_key_order(char* p1, char* p2, int length) {
    // A NUL stored after one field lands inside the other when two records overlap within a
    // key length; only then do both fields have to be ended for real.
    int64_t apart = p1 - p2;
    if (apart == 0 || apart > length || apart < -length) {
        int aligned = aligned_decimal_order(p1, p2, length);
        if (aligned != kAlignedUnsuitable) return aligned;
        SimpleDecimal a;
        SimpleDecimal b;
        if (read_simple_decimal(p1, length, &a) && read_simple_decimal(p2, length, &b))
            return simple_decimal_order(a, b);
    }
    char saved1 = p1[length];
    char saved2 = p2[length];
    p1[length] = '\0';
    p2[length] = '\0';
    int r = compare_numeric_text(p1, p2, length);
    p2[length] = saved2;
    p1[length] = saved1;
    return r;
}

// Out of line, so the single character key of compare_records keeps a small frame.
[[gnu::noinline]] int compare_positioned(char* first, char* second, int keys) {
    for (int i = 0; i < keys; ++i) {
        const KeyField& key = sort_params.keys[i];
        char* p1 = first + key.start;
        char* p2 = second + key.start;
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

// A key of any type but C: fields of unequal length are ended or normalised first.
int compare_delimited_other(char* first, char* second, const KeyField& key,
                                              FieldComparator comparator, char* p1, int len1,
                                              char* p2, int len2) {
    int c = len1;
    char number1[kNumericBufferSize];
    char number2[kNumericBufferSize];
    char* ended1 = nullptr;
    char* ended2 = nullptr;
    char saved1 = 0;
    char saved2 = 0;
    if (len1 != len2) {
        char type = static_cast<char>(std::toupper(static_cast<unsigned char>(key.type)));
        if (type == '9') {
            if (p1 != nullptr) p1 = normalise_numeric_field(first, number1, p1, &len1, key.start);
            if (p2 != nullptr) p2 = normalise_numeric_field(second, number2, p2, &len2, key.start);
            c = kNumericFieldWidth;
        } else if (type == 'C' || type == 'U') {
            if (p1 != nullptr) {
                ended1 = p1 + len1;
                saved1 = *ended1;
                *ended1 = '\0';
            }
            if (p2 != nullptr) {
                ended2 = p2 + len2;
                saved2 = *ended2;
                *ended2 = '\0';
            }
            c = (len1 < len2 ? len1 : len2) + 1;
        } else {
            c = len1 < len2 ? len1 : len2;
        }
    }
    int result;
    if (p1 == nullptr)
        result = p2 == nullptr ? 0 : -1;
    else if (p2 == nullptr)
        result = 1;
    else
        result = ordered(comparator(p1, p2, c), key.order);
    if (ended2 != nullptr) *ended2 = saved2;
    if (ended1 != nullptr) *ended1 = saved1;
    if (result == 0 && len1 != len2) result = len1 < len2 ? -1 : 1;
    return result;
}

[[gnu::noinline]] int compare_delimited(char* first, char* second, int keys) {
    for (int i = 0; i < keys; ++i) {
        const KeyField& key = sort_params.keys[i];
        int len1;
        int len2;
        char* p1 = find_delimited_field(first, key.start, &len1);
        char* p2 = find_delimited_field(second, key.start, &len2);
        if (p1 == nullptr) warn_missing_field(first, key.start);
        if (p2 == nullptr) warn_missing_field(second, key.start);
        int result;
        if (key_handling[i] != kInlineText)
            result = compare_delimited_other(first, second, key, key_comparators[i], p1, len1, p2, len2);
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
    }
}

int compare_records(char* first, char* second) {
    int keys = sort_params.key_slots - 1;
    if (keys <= 0) return 0;
    if (keys > kMaxKeys) keys = kMaxKeys;
    if (sort_params.record_length == -1) return compare_delimited(first, second, keys);
    if (keys == 1 && (key_handling[0] == kInlineText || key_handling[0] == kInlineOtherText)) {
        const KeyField& key = sort_params.keys[0];
        return ordered(text_order(first + key.start, second + key.start, key.length), key.order);
    }
    return compare_positioned(first, second, keys);
}
