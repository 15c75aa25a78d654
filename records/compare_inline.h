// Inline forms of the character and numeric-text comparisons, shared by the comparators and
// the key walk of compare_records so that the common keys cost no call.
//
// text_order compares eight bytes at a time: it finds the first byte that differs and the
// first NUL of the first field in each word, and lets whichever comes first decide. Loads
// never go past the compare length: a tail shorter than a word is compared as the last eight
// bytes of the field, whose leading bytes are already known equal and free of NULs.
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
inline int decide_word(const unsigned char* a, const unsigned char* b) {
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
inline int text_order(const char* first, const char* second, int length) {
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

// A plain decimal as digits / 10^scale.
struct SimpleDecimal {
    uint64_t digits;  // significant digits, at most 18 of them
    int scale;        // decimals, 0-18
    bool negative;    // a minus sign was read
};

constexpr int kSimpleDigits = 18;  // 10^18 * 10^18 still fits the 128-bit compare

// Reads text as the numeric comparison does, stopping at limit bytes or a NUL. False when
// the number needs the general reading (an exponent, or too many digits).
inline bool read_simple_decimal(const char* text, int limit, SimpleDecimal* value) {
    int i = 0;
    while (i < limit && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    value->negative = false;
    if (i < limit && (text[i] == '-' || text[i] == '+')) {
        value->negative = text[i] == '-';
        ++i;
    }
    uint64_t digits = 0;
    int significant = 0;
    int scale = 0;
    bool point = false;
    bool any_digit = false;
    for (; i < limit; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            any_digit = true;
            if (point && ++scale > kSimpleDigits) return false;
            if (digits == 0 && c == '0') continue;
            if (++significant > kSimpleDigits) return false;
            digits = digits * 10 + static_cast<uint64_t>(c - '0');
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (any_digit && i < limit && (text[i] == 'e' || text[i] == 'E')) return false;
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
    int scale = first.scale > second.scale ? first.scale : second.scale;
    unsigned __int128 a = static_cast<unsigned __int128>(first.digits) * kPowers[scale - first.scale];
    unsigned __int128 b =
        static_cast<unsigned __int128>(second.digits) * kPowers[scale - second.scale];
    if (a == b) return 0;
    int magnitude = a < b ? -1 : 1;
    return first_negative ? -magnitude : magnitude;
}
