// The orders of key texts: bytes, collation, the three number readings, months, versions and
// the salted hash.
#include "records/line_orders.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int sign_of(int64_t value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// A number as numeric_order reads it, in place.
struct NumberText {
    bool negative = false;
    const char* integer = nullptr;      // first significant digit (separators may follow digits)
    const char* integer_end = nullptr;  // end of the integer part
    int64_t integer_digits = 0;         // significant digits of the integer part
    const char* fraction = nullptr;     // digits after the decimal point
    const char* fraction_end = nullptr;
    bool zero = true;                   // every digit read is 0 (or there is none)
};

NumberText scan_number(const char* p, const char* end, const LineLocale& locale) {
    NumberText number;
    while (p < end && locale.blank[static_cast<unsigned char>(*p)]) ++p;
    if (p < end && *p == '-') {
        number.negative = true;
        ++p;
    }
    const int separator = locale.thousands_sep;
    while (p < end && (*p == '0' || static_cast<unsigned char>(*p) == separator)) ++p;
    number.integer = p;
    while (p < end) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (is_digit(c)) {
            ++number.integer_digits;
        } else if (c != separator) {
            break;
        }
        ++p;
    }
    number.integer_end = p;
    number.fraction = number.fraction_end = p;
    if (p < end && *p == locale.decimal_point) {
        number.fraction = ++p;
        while (p < end && is_digit(static_cast<unsigned char>(*p))) ++p;
        number.fraction_end = p;
    }
    number.zero = number.integer_digits == 0;
    for (const char* f = number.fraction; number.zero && f < number.fraction_end; ++f)
        if (*f != '0') number.zero = false;
    return number;
}

// Order of the absolute values.
int magnitude_order(const NumberText& a, const NumberText& b, int separator) {
    if (a.integer_digits != b.integer_digits) return a.integer_digits < b.integer_digits ? -1 : 1;
    const char* x = a.integer;
    const char* y = b.integer;
    while (true) {
        while (x < a.integer_end && static_cast<unsigned char>(*x) == separator) ++x;
        while (y < b.integer_end && static_cast<unsigned char>(*y) == separator) ++y;
        if (x == a.integer_end || y == b.integer_end) break;
        if (*x != *y) return *x < *y ? -1 : 1;
        ++x;
        ++y;
    }
    x = a.fraction;
    y = b.fraction;
    for (; x < a.fraction_end && y < b.fraction_end; ++x, ++y)
        if (*x != *y) return *x < *y ? -1 : 1;
    for (; x < a.fraction_end; ++x)
        if (*x != '0') return 1;
    for (; y < b.fraction_end; ++y)
        if (*y != '0') return -1;
    return 0;
}

int signed_sign(const NumberText& number) { return number.zero ? 0 : number.negative ? -1 : 1; }

int number_order(const NumberText& a, const NumberText& b, int separator) {
    int sign_a = signed_sign(a);
    int sign_b = signed_sign(b);
    if (sign_a != sign_b) return sign_a < sign_b ? -1 : 1;
    if (sign_a == 0) return 0;
    int magnitude = magnitude_order(a, b, separator);
    return sign_a < 0 ? -magnitude : magnitude;
}

// 0 for no suffix, 1 for k or K, 2-8 for M G T P E Z Y. The suffix is the byte right after
// the number read strictly: digits with thousands separators only between digits, then the
// decimal point and its digits; so "1,k" and "1.5.k" have none, "1.k" has one.
int suffix_rank(const char* p, const char* end, const LineLocale& locale) {
    while (p < end && locale.blank[static_cast<unsigned char>(*p)]) ++p;
    if (p < end && *p == '-') ++p;
    const char* const start = p;
    const char* digits_end = p;
    while (p < end) {
        if (is_digit(static_cast<unsigned char>(*p))) {
            digits_end = ++p;
        } else if (static_cast<unsigned char>(*p) == locale.thousands_sep && digits_end != start) {
            ++p;
        } else {
            break;
        }
    }
    p = digits_end;
    if (p < end && *p == locale.decimal_point) {
        ++p;
        while (p < end && is_digit(static_cast<unsigned char>(*p))) ++p;
    }
    if (p >= end) return 0;
    const char c = *p;
    if (c == 'k') return 1;
    const char* at = c != 0 ? std::strchr("KMGTPEZY", c) : nullptr;
    return at != nullptr ? static_cast<int>(at - "KMGTPEZY") + 1 : 0;
}

// A NUL-ended copy of a range, in a buffer of the calling thread (one per slot).
const char* terminated(int slot, const char* text, size_t length) {
    thread_local std::string copies[2];
    copies[slot].assign(text, length);
    return copies[slot].c_str();
}

// Version order of non-digit bytes: '~' before the end of a run, the end before letters,
// letters before every other byte.
int version_weight(const unsigned char* text, size_t at, size_t length) {
    if (at >= length) return 0;
    unsigned char c = text[at];
    if (is_digit(c)) return 0;
    if (is_ascii_letter(c)) return c;
    if (c == '~') return -1;
    return c + 256;
}

// The version comparison proper: runs of non-digits, then runs of digits by value.
int version_runs(const unsigned char* a, size_t a_length, const unsigned char* b,
                 size_t b_length) {
    size_t i = 0;
    size_t j = 0;
    while (i < a_length || j < b_length) {
        while ((i < a_length && !is_digit(a[i])) || (j < b_length && !is_digit(b[j]))) {
            int x = version_weight(a, i, a_length);
            int y = version_weight(b, j, b_length);
            if (x != y) return x < y ? -1 : 1;
            ++i;
            ++j;
        }
        while (i < a_length && a[i] == '0') ++i;
        while (j < b_length && b[j] == '0') ++j;
        int first_difference = 0;
        while (i < a_length && j < b_length && is_digit(a[i]) && is_digit(b[j])) {
            if (first_difference == 0 && a[i] != b[j]) first_difference = a[i] < b[j] ? -1 : 1;
            ++i;
            ++j;
        }
        if (i < a_length && is_digit(a[i])) return 1;
        if (j < b_length && is_digit(b[j])) return -1;
        if (first_difference != 0) return first_difference;
    }
    return 0;
}

// Length of a text without its file-name suffix: the longest end of the text made of parts
// ".letter[letters digits ~]..." (a letter or '~' after each dot), possibly the whole text.
size_t without_suffix(const unsigned char* text, size_t length) {
    auto starts_part = [&](size_t at) {
        return at + 1 < length && text[at] == '.' &&
               (is_ascii_letter(text[at + 1]) || text[at + 1] == '~');
    };
    size_t i = 0;
    while (i < length) {
        if (!starts_part(i)) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (starts_part(i)) {
            i += 2;
            while (i < length && (is_ascii_letter(text[i]) || is_digit(text[i]) || text[i] == '~'))
                ++i;
        }
        if (i == length) return start;
        ++i;  // the run is broken here, and no part starts at a byte that broke it
    }
    return length;
}

uint64_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

// A 128-bit hash of bytes under the salt (two independent 64-bit lanes).
void salted_hash(const char* text, size_t length, const RandomSalt& salt, uint64_t out[2]) {
    uint64_t h0 = salt.words[0] ^ (length * 0x9e3779b97f4a7c15ull);
    uint64_t h1 = salt.words[1] ^ length;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, 8);
        h0 = mix(h0 ^ word) + 0x9e3779b97f4a7c15ull;
        h1 = mix(h1 + word) ^ 0xbf58476d1ce4e5b9ull;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, text + i, length - i);
    h0 = mix(h0 ^ tail ^ (static_cast<uint64_t>(length - i) << 56));
    h1 = mix(h1 + tail + 1);
    out[0] = mix(h0 ^ h1);
    out[1] = mix(h1 + h0);
}

// The strxfrm form of a text that may hold NULs: each piece's form, pieces joined by a 0x01
// byte (below every byte strxfrm writes in the locales of the C library, so pieces keep their
// order).
void collation_form(const char* text, size_t length, std::string& form) {
    form.clear();
    std::string piece;
    size_t at = 0;
    while (true) {
        size_t end = at;
        while (end < length && text[end] != 0) ++end;
        piece.assign(text + at, end - at);
        size_t room = piece.size() * 4 + 16;
        size_t start = form.size();
        while (true) {
            form.resize(start + room);
            size_t written = strxfrm(form.data() + start, piece.c_str(), room);
            if (written < room) {
                form.resize(start + written);
                break;
            }
            room = written + 1;
        }
        if (end >= length) break;
        form.push_back('\x01');
        at = end + 1;
    }
}

}  // namespace

int byte_order(const char* a, size_t a_length, const char* b, size_t b_length) {
    size_t common = a_length < b_length ? a_length : b_length;
    int diff = common == 0 ? 0 : std::memcmp(a, b, common);
    if (diff != 0) return diff < 0 ? -1 : 1;
    return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

int collated_order(const char* a, size_t a_length, const char* b, size_t b_length) {
    if (a_length == b_length && (a_length == 0 || std::memcmp(a, b, a_length) == 0)) return 0;
    if (a_length == 0) return -1;
    if (b_length == 0) return 1;
    const char* x = terminated(0, a, a_length);
    const char* y = terminated(1, b, b_length);
    size_t x_left = a_length + 1;
    size_t y_left = b_length + 1;
    while (true) {
        int diff = strcoll(x, y);
        if (diff != 0) return diff < 0 ? -1 : 1;
        size_t x_piece = std::strlen(x) + 1;
        size_t y_piece = std::strlen(y) + 1;
        x += x_piece;
        y += y_piece;
        x_left -= x_piece;
        y_left -= y_piece;
        if (x_left == 0) return y_left != 0 ? -1 : 0;
        if (y_left == 0) return 1;
    }
}

uint64_t collation_prefix(const char* text, size_t length) {
    thread_local std::string piece;
    thread_local std::string form;
    const void* nul = std::memchr(text, 0, length);
    size_t piece_length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : length;
    // The C library's form begins with the first level's weights of every character, ended by
    // a 0x01 byte; ASCII characters have no contractions, so the first level of a cut-off
    // ASCII start is the start of the whole text's first level. When it holds the eight
    // bytes, the form of the cut-off start gives them at a fraction of the cost (a form is
    // several times as long as its text); else the whole piece is transformed.
    // Twelve characters mostly give eight bytes of first-level weights; 32 are tried next.
    for (size_t cut : {size_t{12}, size_t{32}}) {
        if (piece_length <= cut) break;
        bool ascii = true;
        for (size_t i = 0; i <= cut && ascii; ++i)
            ascii = static_cast<unsigned char>(text[i]) < 0x80;
        if (!ascii) break;
        char start[33];
        std::memcpy(start, text, cut);
        start[cut] = 0;
        char cut_form[8 * 32 + 16];
        size_t written = strxfrm(cut_form, start, sizeof cut_form);
        if (written >= sizeof cut_form) break;
        const void* level_end = std::memchr(cut_form, 1, written);
        size_t first_level =
            level_end ? static_cast<size_t>(static_cast<const char*>(level_end) - cut_form)
                      : written;
        if (first_level >= 8) {
            uint64_t word = 0;
            for (size_t i = 0; i < 8; ++i)
                word = (word << 8) | static_cast<unsigned char>(cut_form[i]);
            return word;
        }
    }
    piece.assign(text, piece_length);
    size_t room = piece.size() * 4 + 16;
    while (true) {
        form.resize(room);
        size_t written = strxfrm(form.data(), piece.c_str(), room);
        if (written < room) {
            form.resize(written);
            break;
        }
        room = written + 1;
    }
    uint64_t word = 0;
    for (size_t i = 0; i < 8; ++i)
        word = (word << 8) | (i < form.size() ? static_cast<unsigned char>(form[i]) : 0u);
    return word;
}

int numeric_order(const char* a, size_t a_length, const char* b, size_t b_length,
                  const LineLocale& locale) {
    NumberText x = scan_number(a, a + a_length, locale);
    NumberText y = scan_number(b, b + b_length, locale);
    return number_order(x, y, locale.thousands_sep);
}

uint64_t numeric_prefix(const char* text, size_t length, const LineLocale& locale) {
    // Bits 63-62: 0 negative, 1 zero, 2 positive. Bits 61-56: the count of integer digits (63
    // for 63 or more: the digits then stay 0, so such numbers compare in full). Bits 55-4: 13
    // digits of four bits, the integer's first, then the fraction's, zeros after the last.
    // Negative numbers take the magnitude's bits inverted. The low bit stays 0.
    constexpr int kDigits = 13;
    constexpr uint64_t kMagnitudeBits = (uint64_t{1} << 58) - 1;
    NumberText number = scan_number(text, text + length, locale);
    if (number.zero) return uint64_t{1} << 62;
    const int64_t count = number.integer_digits < 63 ? number.integer_digits : 63;
    uint64_t digits = 0;
    if (count < 63) {
        int placed = 0;
        for (const char* p = number.integer; p < number.integer_end && placed < kDigits; ++p) {
            if (!is_digit(static_cast<unsigned char>(*p))) continue;
            digits = (digits << 4) | static_cast<uint64_t>(*p - '0');
            ++placed;
        }
        for (const char* p = number.fraction; p < number.fraction_end && placed < kDigits; ++p) {
            digits = (digits << 4) | static_cast<uint64_t>(*p - '0');
            ++placed;
        }
        digits <<= 4 * (kDigits - placed);
    }
    uint64_t magnitude = (static_cast<uint64_t>(count) << 52) | digits;
    if (number.negative) return (~magnitude & kMagnitudeBits) << 4;
    return (uint64_t{2} << 62) | (magnitude << 4);
}

int human_numeric_order(const char* a, size_t a_length, const char* b, size_t b_length,
                        const LineLocale& locale) {
    NumberText x = scan_number(a, a + a_length, locale);
    NumberText y = scan_number(b, b + b_length, locale);
    int sign_x = signed_sign(x);
    int sign_y = signed_sign(y);
    if (sign_x != sign_y) return sign_x < sign_y ? -1 : 1;
    if (sign_x == 0) return 0;
    int suffix = sign_of(suffix_rank(a, a + a_length, locale) - suffix_rank(b, b + b_length, locale));
    if (suffix != 0) return sign_x < 0 ? -suffix : suffix;
    return number_order(x, y, locale.thousands_sep);
}

int general_numeric_order(const char* a, size_t a_length, const char* b, size_t b_length) {
    const char* x_text = terminated(0, a, a_length);
    const char* y_text = terminated(1, b, b_length);
    char* x_end;
    char* y_end;
    long double x = strtold(x_text, &x_end);
    long double y = strtold(y_text, &y_end);
    if (x_end == x_text) return y_end == y_text ? 0 : -1;
    if (y_end == y_text) return 1;
    if (x < y) return -1;
    if (x > y) return 1;
    if (x == y) return 0;
    bool x_nan = std::isnan(x);
    bool y_nan = std::isnan(y);
    if (x_nan != y_nan) return x_nan ? -1 : 1;
    // Both NaN: the bytes of the value (sign, exponent and payload), not its padding.
    unsigned char x_bytes[sizeof x] = {};
    unsigned char y_bytes[sizeof y] = {};
    constexpr size_t kValueBytes = sizeof(long double) >= 10 ? 10 : sizeof(long double);
    std::memcpy(x_bytes, &x, kValueBytes);
    std::memcpy(y_bytes, &y, kValueBytes);
    int diff = std::memcmp(x_bytes, y_bytes, kValueBytes);
    return diff < 0 ? -1 : diff > 0 ? 1 : 0;
}

namespace {

int month_of(const char* text, size_t length, const LineLocale& locale) {
    size_t at = 0;
    while (at < length && locale.blank[static_cast<unsigned char>(text[at])]) ++at;
    for (int month = 0; month < 12; ++month) {
        const std::string& name = locale.months[month];
        if (name.empty() || name.size() > length - at) continue;
        size_t i = 0;
        while (i < name.size() &&
               locale.fold[static_cast<unsigned char>(text[at + i])] ==
                   static_cast<unsigned char>(name[i]))
            ++i;
        if (i == name.size()) return month + 1;
    }
    return 0;
}

}  // namespace

int month_order(const char* a, size_t a_length, const char* b, size_t b_length,
                const LineLocale& locale) {
    return sign_of(month_of(a, a_length, locale) - month_of(b, b_length, locale));
}

int version_order(const char* a, size_t a_length, const char* b, size_t b_length) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    if (a_length == 0) return b_length == 0 ? 0 : -1;
    if (b_length == 0) return 1;
    if (x[0] == '.') {
        if (y[0] != '.') return -1;
        bool x_dot = a_length == 1;
        bool y_dot = b_length == 1;
        if (x_dot || y_dot) return x_dot && y_dot ? 0 : x_dot ? -1 : 1;
        bool x_dots = a_length == 2 && x[1] == '.';
        bool y_dots = b_length == 2 && y[1] == '.';
        if (x_dots || y_dots) return x_dots && y_dots ? 0 : x_dots ? -1 : 1;
    } else if (y[0] == '.') {
        return 1;
    }
    size_t x_prefix = without_suffix(x, a_length);
    size_t y_prefix = without_suffix(y, b_length);
    int result = version_runs(x, x_prefix, y, y_prefix);
    if (result != 0 || (x_prefix == a_length && y_prefix == b_length)) return result;
    return version_runs(x, a_length, y, b_length);
}

int random_order(const char* a, size_t a_length, const char* b, size_t b_length,
                 const RandomSalt& salt, const LineLocale& locale) {
    thread_local std::string forms[2];
    if (locale.collate) {
        collation_form(a, a_length, forms[0]);
        collation_form(b, b_length, forms[1]);
        a = forms[0].data();
        a_length = forms[0].size();
        b = forms[1].data();
        b_length = forms[1].size();
    }
    uint64_t x[2];
    uint64_t y[2];
    salted_hash(a, a_length, salt, x);
    salted_hash(b, b_length, salt, y);
    if (x[0] != y[0]) return x[0] < y[0] ? -1 : 1;
    if (x[1] != y[1]) return x[1] < y[1] ? -1 : 1;
    return byte_order(a, a_length, b, b_length);
}
