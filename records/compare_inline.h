// Inline forms of the character and numeric-text comparisons, shared by the comparators and
// the key walk of compare_records so that the common keys cost no call.
//
// text_order compares eight bytes at a time: it finds the first byte that differs and the
// first NUL of the first field in each word, and lets whichever comes first decide. Loads
// never go past the compare length: a tail shorter than a word is compared as the last eight
// bytes of the field, whose leading bytes are already known equal and free of NULs. (Sixteen
// bytes at a time with SSE2 measured slower on the benchmark's 24- and 30-byte keys.)
//
// aligned_decimal_order takes the commonest numeric key of fixed layouts, unsigned numbers
// right-aligned in fields of one width with the decimal point (if any) in the same column: with
// the leading blanks read as zeros the two fields are digit strings of equal place values, so
// their byte order is their numeric order. Eight bytes at a time it checks that both fields
// have that form and finds the first word that differs; any other field takes the parse.
//
// read_simple_decimal reads the plain decimals that make up most numeric keys (at most 18
// significant digits and 18 decimals, no exponent) exactly, as a digit string and a scale.
// Two such values compare exactly in 128-bit integers; the conversion to extended precision
// that the general comparison uses keeps every such order (its error stays below the last
// decimal place), so the result is the same. Anything else goes the general way.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "word compares assume little-endian");

namespace compare_detail {

constexpr uint64_t kLowBits = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

inline uint64_t load_word(const unsigned char* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// -1, 0 or +1 for the word pair at a and b, or 2 when the pair decides nothing.
[[gnu::always_inline]] inline int decide_word(const unsigned char* a, const unsigned char* b) {
    uint64_t first = load_word(a);
    uint64_t differ = first ^ load_word(b);
    uint64_t zero = (first - kLowBits) & ~first & kHighBits;  // lowest flag is exact
    if ((differ | zero) == 0) return 2;
    int at_zero = zero ? std::countr_zero(zero) >> 3 : 8;
    int at_differ = differ ? std::countr_zero(differ) >> 3 : 8;
    if (at_zero < at_differ) return 0;
    return a[at_differ] < b[at_differ] ? -1 : 1;
}


}  // namespace compare_detail

// Character order of up to length bytes, ending after the first NUL of the first field.
[[gnu::always_inline]] inline int text_order(const char* first, const char* second, int length) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(first);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(second);
    if (length < 8) {
        for (int i = 0; i < length; ++i) {
            if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
            if (a[i] == 0) return 0;
        }
        return 0;
    }
    int i = 0;
    for (; i + 8 <= length; i += 8) {
        int decided = compare_detail::decide_word(a + i, b + i);
        if (decided != 2) return decided;
    }
    if (i < length) {
        int decided = compare_detail::decide_word(a + length - 8, b + length - 8);
        if (decided != 2) return decided;
    }
    return 0;
}

namespace compare_detail {

inline uint64_t broadcast(char c) {
    return kLowBits * static_cast<unsigned char>(c);
}

// 0x80 in every byte of word equal to c, exactly.
inline uint64_t bytes_equal(uint64_t word, char c) {
    uint64_t x = word ^ broadcast(c);
    return ~(((x & ~kHighBits) + ~kHighBits) | x) & kHighBits;
}

// 0x80 in every byte of word that is a decimal digit, exactly.
inline uint64_t digit_bytes(uint64_t word) {
    uint64_t low = word & ~kHighBits;
    uint64_t at_least_0 = (low + broadcast(static_cast<char>(0x80 - '0'))) & kHighBits;
    uint64_t above_9 = (low + broadcast(static_cast<char>(0x7F - '9'))) & kHighBits;
    return at_least_0 & ~above_9 & ~(word & kHighBits);
}

// Checks one word of a field (blanks only in front of every digit and point); notes whether a
// digit or point has been seen. fresh marks the bytes not checked before.
inline bool aligned_word(uint64_t word, uint64_t fresh, uint64_t blank, uint64_t point,
                         bool* seen) {
    uint64_t digit_or_point = digit_bytes(word) | point;
    if ((blank | digit_or_point) != kHighBits) return false;
    if (*seen && (blank & fresh) != 0) return false;
    if (digit_or_point != 0) {
        uint64_t lowest = digit_or_point & (~digit_or_point + 1);
        if ((blank & ~(lowest - 1)) != 0) return false;
        *seen = true;
    }
    return true;
}

}  // namespace compare_detail

constexpr int kAlignedUnsuitable = 2;

constexpr int kSimpleDigits = 18;  // 10^18 * 10^18 still fits the 128-bit compare

// The significant digits of an aligned field of length bytes: those from its first digit
// other than 0 on, its decimal point not counted.
inline int aligned_significant_digits(const unsigned char* field, int length) {
    int first = 0;
    while (first < length && (field[first] == ' ' || field[first] == '0' || field[first] == '.'))
        ++first;
    int digits = length - first;
    if (std::memchr(field + first, '.', static_cast<size_t>(digits)) != nullptr) --digits;
    return digits;
}

// Numeric order of two aligned unsigned fields of length bytes, or kAlignedUnsuitable. Numbers
// of more significant digits than the general reading tells apart in extended precision
// (kSimpleDigits) are left to it, so that every form of one value gets one reading: an aligned
// 2^64 and 2^64 + 1 are equal there, as they are written with a sign.
[[gnu::always_inline]] inline int aligned_decimal_order(const char* first, const char* second,
                                                       int length) {
    using namespace compare_detail;
    if (length < 8) return kAlignedUnsuitable;
    const unsigned char* a = reinterpret_cast<const unsigned char*>(first);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(second);
    bool seen_a = false;
    bool seen_b = false;
    bool had_point = false;
    int decided = 0;
    for (int at = 0; at < length;) {
        int start = at + 8 <= length ? at : length - 8;
        uint64_t fresh = ~0ull << (8 * (at - start));
        uint64_t x = load_word(a + start);
        uint64_t y = load_word(b + start);
        uint64_t blank_x = bytes_equal(x, ' ');
        uint64_t blank_y = bytes_equal(y, ' ');
        uint64_t point_x = bytes_equal(x, '.');
        if (point_x != bytes_equal(y, '.')) return kAlignedUnsuitable;
        if (!aligned_word(x, fresh, blank_x, point_x, &seen_a) ||
            !aligned_word(y, fresh, blank_y, point_x, &seen_b))
            return kAlignedUnsuitable;
        uint64_t new_points = point_x & fresh;
        if (new_points != 0) {
            if (had_point || (new_points & (new_points - 1)) != 0) return kAlignedUnsuitable;
            had_point = true;
        }
        if (decided == 0) {
            uint64_t mapped_x = __builtin_bswap64(x + (blank_x >> 3));  // blank becomes '0'
            uint64_t mapped_y = __builtin_bswap64(y + (blank_y >> 3));
            if (mapped_x != mapped_y) decided = mapped_x < mapped_y ? -1 : 1;
        }
        at = start + 8;
    }
    if (decided != 0 && length > kSimpleDigits &&
        (aligned_significant_digits(a, length) > kSimpleDigits ||
         aligned_significant_digits(b, length) > kSimpleDigits))
        return kAlignedUnsuitable;
    return decided;
}

// A plain decimal as digits / 10^scale.
struct SimpleDecimal {
    uint64_t digits;  // significant digits, at most 18 of them
    int scale;        // decimals, 0-18
    bool negative;    // a minus sign was read
};


// Reads text as the numeric comparison does, stopping at limit bytes or a NUL. False when
// the number needs the general reading (an exponent, or more than 18 digits after the leading
// zeros). Each part is one tight loop, so a comparison costs few mispredicted branches.
inline bool read_simple_decimal(const char* text, int limit, SimpleDecimal* value) {
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    int i = 0;
    while (i < limit && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    value->negative = false;
    if (i < limit && (text[i] == '-' || text[i] == '+')) {
        value->negative = text[i] == '-';
        ++i;
    }
    const int number = i;
    while (i < limit && text[i] == '0') ++i;
    const int first_significant = i;
    uint64_t digits = 0;
    for (; i < limit && is_digit(text[i]); ++i) digits = digits * 10 + static_cast<uint64_t>(text[i] - '0');
    int significant = i - first_significant;
    const bool integer_digits = i > number;
    int scale = 0;
    if (i < limit && text[i] == '.') {
        const int fraction = ++i;
        for (; i < limit && is_digit(text[i]); ++i) digits = digits * 10 + static_cast<uint64_t>(text[i] - '0');
        scale = i - fraction;
        significant += scale;
    }
    if (significant > kSimpleDigits) return false;
    if ((integer_digits || scale > 0) && i < limit && (text[i] == 'e' || text[i] == 'E')) return false;
    value->digits = digits;
    value->scale = scale;
    return true;
}

// Exact order of two plain decimals; zero equals zero whatever its sign.
inline int simple_decimal_order(const SimpleDecimal& first, const SimpleDecimal& second) {
    bool first_negative = first.negative && first.digits != 0;
    bool second_negative = second.negative && second.digits != 0;
    if (first_negative != second_negative) return first_negative ? -1 : 1;
    static constexpr uint64_t kPowers[] = {1ull,
                                           10ull,
                                           100ull,
                                           1000ull,
                                           10000ull,
                                           100000ull,
                                           1000000ull,
                                           10000000ull,
                                           100000000ull,
                                           1000000000ull,
                                           10000000000ull,
                                           100000000000ull,
                                           1000000000000ull,
                                           10000000000000ull,
                                           100000000000000ull,
                                           1000000000000000ull,
                                           10000000000000000ull,
                                           100000000000000000ull,
                                           1000000000000000000ull};
    if (first.scale == second.scale && first.digits == second.digits) return 0;
    int scale = first.scale > second.scale ? first.scale : second.scale;
    unsigned __int128 a = static_cast<unsigned __int128>(first.digits) * kPowers[scale - first.scale];
    unsigned __int128 b =
        static_cast<unsigned __int128>(second.digits) * kPowers[scale - second.scale];
    if (a == b) return 0;
    int magnitude = a < b ? -1 : 1;
    return first_negative ? -magnitude : magnitude;
}
