// The field-type comparators of the key types B, C, D, F, H, L, 9, N, P, T and U.
//
// Each routine answers -1, 0 or +1 and nothing else, because compare_records turns every
// answer that is not the key's order into the opposite order. The floating-point and numeric
// text routines decide by the sign of one subtraction done in extended precision and reduced
// to the field's own precision, so a NaN (or infinity minus infinity) answers +1 both ways.
//
// The dBase numeric routine (code N, which the dBase lookup gives numeric and float fields)
// reads its field within the key length, as the field is not ended by a NUL inside a table
// record and a comparator writes nothing. An empty field, which dBase writes for a missing
// value, keeps the place that character order gave it: ahead of every number. Values that are
// equal (1.5 and 1.50, 0 and -0) fall back to character order, so that the records of a table
// whose numbers are written alike, right-aligned, come out exactly as by their text.
#include "records/field_comparators.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "records/compare_inline.h"

namespace {

// Bytes of a field read as unsigned values, so that the first byte is the most significant.
const unsigned char* bytes_of(const char* field) {
    return reinterpret_cast<const unsigned char*>(field);
}

int sign_of(int64_t difference) {
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

template <typename Reduced>
int sign_of_reduced(long double difference) {
    Reduced reduced = static_cast<Reduced>(difference);
    if (reduced < 0) return -1;
    if (reduced == 0) return 0;
    return 1;
}

int32_t read_int32(const char* field) {
    const unsigned char* b = bytes_of(field);
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 |
                                static_cast<uint32_t>(b[3]) << 24);
}

// The numeric order of two fields of length bytes each, as compare_numeric_text reads them.
int bounded_numeric_order(const char* first, const char* second, int length) {
    SimpleDecimal a;
    SimpleDecimal b;
    if (read_simple_decimal(first, length, &a) && read_simple_decimal(second, length, &b))
        return simple_decimal_order(a, b);
    // A key is at most 255 bytes long; the copies end the texts for the general reading.
    char text1[256];
    char text2[256];
    const size_t bytes = static_cast<size_t>(length < 255 ? length : 255);
    std::memcpy(text1, first, bytes);
    std::memcpy(text2, second, bytes);
    text1[bytes] = '\0';
    text2[bytes] = '\0';
    long double x = numeric_text_value(text1);
    long double y = numeric_text_value(text2);
    if (x == y) return 0;  // also two infinities of one sign, which would subtract to a NaN
    return sign_of_reduced<double>(x - y);
}

bool is_true_logical(char c) {
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || c == '1';
}

}  // namespace

long double numeric_text_value(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const char* number = p;
    if (*p == '-' || *p == '+') ++p;
    bool digit_follows = (*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9');
    if (!digit_follows) return 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return 0;
    return std::strtold(number, nullptr);
}

bool is_empty_number(const char* field, int length) {
    for (int i = 0; i < length; ++i)
        if (field[i] != ' ' && field[i] != '\0') return false;
    return true;
}

int compare_text(const char* first, const char* second, int length) {
    return text_order(first, second, length);
}

int compare_text_nocase(const char* first, const char* second, int length) {
    const unsigned char* a = bytes_of(first);
    const unsigned char* b = bytes_of(second);
    for (int i = 0; i < length; ++i) {
        int x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] + ('a' - 'A') : a[i];
        int y = b[i] >= 'A' && b[i] <= 'Z' ? b[i] + ('a' - 'A') : b[i];
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
    return 0;
}

int compare_binary(const char* first, const char* second, int length) {
    if (length <= 0) return 0;
    int r = std::memcmp(first, second, static_cast<size_t>(length));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int compare_double(const char* first, const char* second, int) {
    double a;
    double b;
    std::memcpy(&a, first, sizeof a);
    std::memcpy(&b, second, sizeof b);
    return sign_of_reduced<double>(static_cast<long double>(a) - static_cast<long double>(b));
}

int compare_float(const char* first, const char* second, int) {
    float a;
    float b;
    std::memcpy(&a, first, sizeof a);
    std::memcpy(&b, second, sizeof b);
    return sign_of_reduced<float>(static_cast<long double>(a) - static_cast<long double>(b));
}

int compare_int16(const char* first, const char* second, int) {
    const unsigned char* a = bytes_of(first);
    const unsigned char* b = bytes_of(second);
    int16_t x = static_cast<int16_t>(static_cast<uint16_t>(a[0] | a[1] << 8));
    int16_t y = static_cast<int16_t>(static_cast<uint16_t>(b[0] | b[1] << 8));
    return sign_of(static_cast<int64_t>(x) - y);
}

int compare_int32(const char* first, const char* second, int) {
    return sign_of(static_cast<int64_t>(read_int32(first)) - read_int32(second));
}

int compare_numeric_text(const char* first, const char* second, int) {
    SimpleDecimal a;
    SimpleDecimal b;
    if (read_simple_decimal(first, INT32_MAX, &a) && read_simple_decimal(second, INT32_MAX, &b))
        return simple_decimal_order(a, b);
    return sign_of_reduced<double>(numeric_text_value(first) - numeric_text_value(second));
}

int compare_dbase_numeric(const char* first, const char* second, int length) {
    if (length <= 0) return 0;
    const bool first_empty = is_empty_number(first, length);
    const bool second_empty = is_empty_number(second, length);
    if (first_empty || second_empty) return first_empty == second_empty ? 0 : (first_empty ? -1 : 1);
    int r = bounded_numeric_order(first, second, length);
    return r != 0 ? r : text_order(first, second, length);
}

// Packed decimal: two digits a byte, high nibble first; the low nibble of the last byte is the
// sign. Compared in place, so a field of any length keeps the order a 16-byte field has.
int compare_packed(const char* first, const char* second, int length) {
    if (length <= 0) return 0;
    const unsigned char* a = bytes_of(first);
    const unsigned char* b = bytes_of(second);
    int last = length - 1;
    int sign_a = a[last] & 0x0F;
    int sign_b = b[last] & 0x0F;
    bool a_zero = (a[last] & 0xF0) == 0;
    bool b_zero = (b[last] & 0xF0) == 0;
    for (int i = 0; i < last && (a_zero || b_zero); ++i) {
        a_zero = a_zero && a[i] == 0;
        b_zero = b_zero && b[i] == 0;
    }
    if (a_zero && b_zero) return 0;
    if (sign_a == 0xC) sign_a = 0xF;
    if (sign_b == 0xC) sign_b = 0xF;
    if (sign_a != sign_b) return sign_a < sign_b ? -1 : 1;
    int r = 0;
    for (int i = 0; i < last && r == 0; ++i)
        if (a[i] != b[i]) r = a[i] < b[i] ? -1 : 1;
    if (r == 0 && (a[last] & 0xF0) != (b[last] & 0xF0)) r = (a[last] & 0xF0) < (b[last] & 0xF0) ? -1 : 1;
    return sign_a == 0xD ? -r : r;
}

int compare_logical(const char* first, const char* second, int) {
    return static_cast<int>(is_true_logical(first[0])) - static_cast<int>(is_true_logical(second[0]));
}
