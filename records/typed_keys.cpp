// Comparing two records on one key at a byte position.
#include "records/typed_keys.h"

#include <cmath>
#include <cstring>
#include <string>

#include "records/compare_inline.h"
#include "records/field_comparators.h"

namespace {

// The reach bytes of a key at start: in place when the record holds them all, otherwise a copy
// with the bytes past the record's end as NUL. The copy keeps one NUL more for the numeric
// reading.
const char* key_bytes(const char* record, int64_t length, int64_t start, int64_t reach,
                      std::string& copy) {
    // With length 10, start 8 and reach 4, the key would end at 12, so the copy gets 2 record
    // bytes and then NULs. A start past the end makes have negative, which becomes 0 and leaves
    // only NULs.
    if (start + reach <= length) return record + start;
    int64_t have = length - start;
    if (have < 0) have = 0;
    // The caller reuses copy from call to call, so it is refilled with NULs each time; bytes of an
    // earlier key would otherwise show behind a short one.
    copy.assign(static_cast<size_t>(reach) + 1, '\0');
    if (have > 0) std::memcpy(copy.data(), record + start, static_cast<size_t>(have));
    return copy.data();
}

// Numeric text of length bytes each, read as compare_numeric_text reads it up to the first NUL:
// the common forms without a copy, the others from NUL-ended copies.
int decimal_order(const char* a, const char* b, int length) {
    // kAlignedUnsuitable is an answer apart from the orders: it means this quick reading does not
    // apply, and the next one is tried.
    const int aligned = aligned_decimal_order(a, b, length);
    if (aligned != kAlignedUnsuitable) return aligned;
    SimpleDecimal x;
    SimpleDecimal y;
    if (read_simple_decimal(a, length, &x) && read_simple_decimal(b, length, &y))
        return simple_decimal_order(x, y);
    // Bytes still inside a record have no NUL after the key, so compare_numeric_text gets copies
    // that c_str() ends with one. Two strings are needed because both pointers are in use at once.
    thread_local std::string texts[2];
    texts[0].assign(a, static_cast<size_t>(length));
    texts[1].assign(b, static_cast<size_t>(length));
    return compare_numeric_text(texts[0].c_str(), texts[1].c_str(), length);
}

template <typename Value>
Value value_at(const char* bytes) {
    // A key may start at any byte offset, so the value is copied out; reading it through a cast
    // pointer would need an aligned address.
    Value value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace

int typed_key_width(TypedKeyType type) {
    switch (type) {
        case TypedKeyType::kInt16: return 2;
        case TypedKeyType::kInt32:
        case TypedKeyType::kFloat32: return 4;
        case TypedKeyType::kFloat64: return 8;
        case TypedKeyType::kLogical: return 1;
        default: return 0;
    }
}

const char* typed_key_length_problem(TypedKeyType type, int64_t length) {
    if (length < 1) return "a key is at least 1 byte long";
    switch (type) {
        case TypedKeyType::kInt16: return length == 2 ? nullptr : "an i16 key is 2 bytes long";
        case TypedKeyType::kInt32: return length == 4 ? nullptr : "an i32 key is 4 bytes long";
        case TypedKeyType::kFloat32: return length == 4 ? nullptr : "an f32 key is 4 bytes long";
        case TypedKeyType::kFloat64: return length == 8 ? nullptr : "an f64 key is 8 bytes long";
        case TypedKeyType::kLogical:
            return length == 1 ? nullptr : "a logical key is 1 byte long";
        case TypedKeyType::kPacked:
            return length <= 16 ? nullptr : "a packed key is at most 16 bytes long";
        // The limit is INT32_MAX because compare_typed_key hands the length to the comparators as
        // an int.
        default: return length <= INT32_MAX ? nullptr : "a key is at most 2147483647 bytes long";
    }
}

int float_total_order(double x, double y) {
    const bool x_nan = std::isnan(x);
    const bool y_nan = std::isnan(y);
    // NaN has to be settled first: both comparisons below are false for it, which would make it
    // equal to every number.
    if (x_nan || y_nan) return x_nan == y_nan ? 0 : (x_nan ? 1 : -1);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int compare_typed_key(const LineOrder& order, const TypedKey& key, const char* a, int64_t a_length,
                      const char* b, int64_t b_length) {
    if (key.type == TypedKeyType::kSortText) {
        auto span = [&](const char* record, int64_t length, size_t* size) {
            // Both ends are cut to the record, so a short key stays short instead of being filled
            // with NULs. In a record of 10 bytes, start 8 and length 5 give bytes 8 to 10, and
            // start 12 gives an empty key.
            int64_t from = key.start < length ? key.start : length;
            int64_t to = key.start + key.length < length ? key.start + key.length : length;
            *size = static_cast<size_t>(to - from);
            return record + from;
        };
        size_t x_size;
        size_t y_size;
        const char* x = span(a, a_length, &x_size);
        const char* y = span(b, b_length, &y_size);
        // Returns before the reversal at the end, so key.reverse has no effect on this type.
        return compare_key_texts(order, key.text, x, x_size, y, y_size);
    }
    const int width = typed_key_width(key.type);
    // A type with a width ignores key.length, so value_at finds all the bytes of its value even if
    // the length is wrong.
    const int64_t reach = width > 0 ? width : key.length;
    // One copy for each record, since both may be too short in the same call. Being thread_local,
    // they keep their memory between calls without threads sharing them.
    thread_local std::string copies[2];
    const char* x = key_bytes(a, a_length, key.start, reach, copies[0]);
    const char* y = key_bytes(b, b_length, key.start, reach, copies[1]);
    const int length = static_cast<int>(reach);
    int diff = 0;
    switch (key.type) {
        case TypedKeyType::kText: diff = text_order(x, y, length); break;
        case TypedKeyType::kFold: diff = compare_text_nocase(x, y, length); break;
        case TypedKeyType::kBytes: diff = compare_binary(x, y, length); break;
        case TypedKeyType::kInt16: diff = compare_int16(x, y, length); break;
        case TypedKeyType::kInt32: diff = compare_int32(x, y, length); break;
        case TypedKeyType::kFloat32:
            // Widening a float to double is exact, so one order function serves both types.
            diff = float_total_order(value_at<float>(x), value_at<float>(y));
            break;
        case TypedKeyType::kFloat64:
            diff = float_total_order(value_at<double>(x), value_at<double>(y));
            break;
        case TypedKeyType::kDecimal: diff = decimal_order(x, y, length); break;
        case TypedKeyType::kPacked: diff = compare_packed(x, y, length); break;
        case TypedKeyType::kLogical: diff = compare_logical(x, y, length); break;
        case TypedKeyType::kDbaseNumber: diff = compare_dbase_numeric(x, y, length); break;
        case TypedKeyType::kSortText: break;
    }
    return key.reverse ? -diff : diff;
}
