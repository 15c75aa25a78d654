// Binding comparators to the keys and comparing two records on them.
//
// The KeyFieldOrder chooses, once per key list, both the comparator of every key and the way
// compare handles it: character keys (C and every unlisted code) and numeric text
// keys are compared inline, every other type through its comparator. compare then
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

#include "records/compare_inline.h"

namespace {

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

// Character order of two delimited fields: fields hold no NUL, so the end of the shorter
// one, which the general rule compares as a NUL, is lower than any character.
inline int delimited_text_order(const char* p1, int len1, const char* p2, int len2) {
    int common = len1 < len2 ? len1 : len2;
    int r = common > 0 ? std::memcmp(p1, p2, static_cast<size_t>(common)) : 0;
    if (r != 0) return r < 0 ? -1 : 1;
    return len1 == len2 ? 0 : (len1 < len2 ? -1 : 1);
}

}  // namespace

KeyFieldOrder::KeyFieldOrder(const KeyField* keys, int key_slots, int16_t record_length,
                             Reporter& reporter)
    : count_(std::clamp(key_slots - 1, 0, kMaxKeys)),
      record_length_(record_length),
      warnings_(reporter) {
    for (int i = 0; i < count_; ++i) {
        const KeyField& key = keys_[i] = keys[i];
        comparators_[i] = comparator_for(key.type);
        if (comparators_[i] == compare_text)
            handling_[i] = std::toupper(static_cast<unsigned char>(key.type)) == 'C'
                               ? kInlineText
                               : kInlineOtherText;
        else if (comparators_[i] == compare_numeric_text)
            handling_[i] = kInlineNumeric;
        else
            handling_[i] = kThroughComparator;
        width_[i] = type_width(key.type);
        reach_[i] = std::max<int>(key.length, width_[i]);
        extent_[i] = static_cast<int64_t>(key.start) + reach_[i];
    }
    prefix_.bind(keys_, comparators_, count_, record_length_);
}

// Out of line, so the single character key of compare keeps a small frame.
[[gnu::noinline]] int KeyFieldOrder::compare_positioned(const char* first, int64_t first_length,
                                                        const char* second,
                                                        int64_t second_length) const {
    for (int i = 0; i < count_; ++i) {
        const KeyField& key = keys_[i];
        const char* p1 = first + key.start;
        const char* p2 = second + key.start;
        char copy1[kKeyCopySize];
        char copy2[kKeyCopySize];
        if (first_length < extent_[i] || second_length < extent_[i]) {
            p1 = key_copy(first, first_length, key.start, reach_[i], copy1);
            p2 = key_copy(second, second_length, key.start, reach_[i], copy2);
        }
        int r;
        switch (handling_[i]) {
            case kInlineText:
            case kInlineOtherText: r = text_order(p1, p2, key.length); break;
            case kInlineNumeric: r = numeric_key_order(p1, p2, key.length); break;
            default: r = comparators_[i](p1, p2, key.length); break;
        }
        int result = ordered(r, key.order);
        if (result != 0) return result;
    }
    return 0;
}

namespace {

// The field at p of a record as a binary key of width bytes reads it: in place when the width
// lies inside the record, else from copy with the bytes past the record's end as NULs.
const char* binary_field(const char* text, int64_t length, const char* p, int width, char* copy) {
    const int64_t start = p - text;
    if (start + width <= length) return p;
    return key_copy(text, length, static_cast<int>(start), width, copy);
}

}  // namespace

// A key of any type but C: fields of unequal length are normalised or compared on their common
// part first. A case-blind key compares the end of the shorter field as a NUL, which is lower
// than any character, as the character key does. A binary key wider than its field reads on
// into the record, and as NULs past its end.
int KeyFieldOrder::compare_delimited_other(const SizedRecord& first, const SizedRecord& second,
                                           int i, const char* p1, int len1, const char* p2,
                                           int len2) const {
    const KeyField& key = keys_[i];
    if (p1 == nullptr) return p2 == nullptr ? 0 : -1;
    if (p2 == nullptr) return 1;
    char copy1[kKeyCopySize];
    char copy2[kKeyCopySize];
    if (width_[i] > 0) {
        p1 = binary_field(first.text, first.length, p1, width_[i], copy1);
        p2 = binary_field(second.text, second.length, p2, width_[i], copy2);
    }
    int c = len1;
    char number1[kNumericBufferSize];
    char number2[kNumericBufferSize];
    int end_order = 0;
    if (len1 != len2) {
        char type = static_cast<char>(std::toupper(static_cast<unsigned char>(key.type)));
        if (type == '9') {
            p1 = normalise_numeric_field(first.text, number1, p1, &len1, key.start, warnings_);
            p2 = normalise_numeric_field(second.text, number2, p2, &len2, key.start, warnings_);
            c = kNumericFieldWidth;
        } else {
            c = len1 < len2 ? len1 : len2;
            if (type == 'U') end_order = len1 < len2 ? -1 : 1;
        }
    }
    int r = comparators_[i](p1, p2, c);
    if (r == 0) r = end_order;
    int result = ordered(r, key.order);
    if (result == 0 && len1 != len2) result = len1 < len2 ? -1 : 1;
    return result;
}

[[gnu::noinline]] int KeyFieldOrder::compare_delimited(const SizedRecord& first,
                                                       const SizedRecord& second) const {
    for (int i = 0; i < count_; ++i) {
        const KeyField& key = keys_[i];
        int len1;
        int len2;
        const char* p1 = find_delimited_field(first.text, key.start, &len1);
        const char* p2 = find_delimited_field(second.text, key.start, &len2);
        if (p1 == nullptr) warnings_.missing_field(first.text, key.start);
        if (p2 == nullptr) warnings_.missing_field(second.text, key.start);
        int result;
        if (handling_[i] != kInlineText)
            result = compare_delimited_other(first, second, i, p1, len1, p2, len2);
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

bool KeyFieldOrder::orders_strictly() const {
    for (int i = 0; i < count_; ++i) {
        const KeyField& key = keys_[i];
        if (key.order != 1 && key.order != -1) return false;
        const FieldComparator c = comparators_[i];
        if (record_length_ == -1) {
            if (std::toupper(static_cast<unsigned char>(key.type)) != 'C') return false;
        } else if (c != compare_text && c != compare_text_nocase && c != compare_binary &&
                   c != compare_int16 && c != compare_int32 && c != compare_logical) {
            return false;
        }
    }
    return true;
}

bool KeyFieldOrder::thread_safe() const {
    for (int i = 0; i < count_; ++i) {
        const FieldComparator c = comparators_[i];
        if (c == user_type_x || c == user_type_y || c == user_type_z) return false;
    }
    return true;
}

bool KeyFieldOrder::warns_on(const char* record, int64_t) const {
    if (record_length_ != -1) return false;
    for (int k = 0; k < count_; ++k) {
        const KeyField& key = keys_[k];
        int length;
        const char* field = find_delimited_field(record, key.start, &length);
        const bool numeric = std::toupper(static_cast<unsigned char>(key.type)) == '9';
        if (field == nullptr ||
            (numeric && length - numeric_text_start(field, length) > kNumericFieldWidth))
            return true;
    }
    return false;
}

int KeyFieldOrder::compare(const char* first, int64_t first_length, const char* second,
                           int64_t second_length) const {
    if (count_ == 0) return 0;
    if (record_length_ == -1)
        return compare_delimited({first, first_length}, {second, second_length});
    if (count_ == 1 && (handling_[0] == kInlineText || handling_[0] == kInlineOtherText) &&
        first_length >= extent_[0] && second_length >= extent_[0]) {
        const KeyField& key = keys_[0];
        return ordered(text_order(first + key.start, second + key.start, key.length), key.order);
    }
    return compare_positioned(first, first_length, second, second_length);
}
