// Encoding the first keys of a record as a key prefix.
//
// Each key type has a code whose unsigned order agrees with its comparator wherever two codes
// differ; a descending key inverts its code. The codes of the keys are written one after the
// other from the top bit down and cut off where the 63 bits run out; cutting keeps the rule, as
// a lower code never gets a higher cut. A key after another is written only when the one before
// is encoded exact (equal codes only for keys its comparator calls equal) and whole.
//
// The codes, per type of the bound comparator:
// - character (C and the unlisted codes), case-blind (U, A-Z read as a-z): the key's bytes up to
//   its first NUL, NULs after it, as the comparison ends at the first NUL; exact.
// - binary (B): the bytes; exact. Integers (H, L): the value with its sign bit flipped, high
//   byte first; exact. Logical (T): one bit, true above false; exact.
// - floating point (F, D): the value's bits made monotone (a negative value inverted, a positive
//   one with the sign bit set), -0 read as +0; F is exact. NaN and the infinities have no code:
//   a NaN compares +1 both ways, and two infinities of one sign subtract to a NaN.
// - numeric text (typed N) and dBase numbers (N): the value read as the general comparison
//   reads it (numeric_text_value), rounded to a double and coded as D. Rounding is monotone, so
//   different doubles come from values in the same order; the exact decimal comparison and the
//   extended subtraction agree with that order, except where a difference underflows a double.
//   So a value of magnitude below 2^-1000 (other than zero) or beyond the doubles has no code:
//   between values outside that band a difference is at least 2^-1063 or infinite. A dBase
//   field without a value codes below every number.
// - packed decimal (P): a class bit (0 negative, 1 zero or positive) and the digit bytes, the
//   sign nibble left out, inverted when negative; exact. Only the signs C, D and F have a code,
//   since the comparison orders other sign nibbles by their raw value, even that of a zero.
// - delimited records, character key: the field's bytes (a field holds no NUL) and NULs after
//   them; a missing field has no code, so every comparison of its record still runs in full.
// - user types (X, Y, Z) and delimited keys of other types: no code.
#include "records/key_prefix.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "records/delimited_fields.h"
#include "records/field_comparators.h"

namespace {

using PrefixCode = KeyPrefix::Code;
using PrefixKey = KeyPrefix::Key;

constexpr int kPrefixBits = 63;

// Bits written from the top of the prefix down; whatever does not fit is cut off.
struct PrefixBits {
    uint64_t value = 0;
    int free = kPrefixBits;  // bits still open, at positions free..1

    // Appends code, held in its low width bits (1-64), or its top bits that still fit.
    void put(uint64_t code, int width) {
        if (free == 0) return;
        if (width > free) {
            code >>= width - free;
            width = free;
        }
        value |= code << (free - width + 1);
        free -= width;
    }
};

uint64_t low_mask(int width) {
    return width >= 64 ? ~0ull : (1ull << width) - 1;
}

unsigned char byte_at(const char* record, int64_t length, int64_t at) {
    return at < length ? static_cast<unsigned char>(record[at]) : 0;
}

// The key's reach bytes from start, those past the record's end as NUL.
void key_bytes(const char* record, int64_t length, int start, int reach, unsigned char* out) {
    for (int i = 0; i < reach; ++i) out[i] = byte_at(record, length, start + i);
}

// The monotone code of a double: higher values give higher codes; -0 codes as +0.
uint64_t double_code(double value) {
    if (value == 0) value = 0;
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits >> 63) != 0 ? ~bits : bits | (1ull << 63);
}

// False when a numeric value has no code (see the file's note).
bool number_codable(long double value) {
    if (!std::isfinite(value)) return false;
    long double magnitude = std::fabs(value);
    return magnitude <= 1.7976931348623157e308L &&
           (magnitude == 0 || magnitude >= 0x1p-1000L);
}

// The value numeric_key_order and compare_dbase_numeric read from length key bytes.
long double numeric_key_value(const char* record, int64_t length, const PrefixKey& key) {
    char text[256];
    int bytes = key.length < 255 ? key.length : 255;
    key_bytes(record, length, key.start, bytes, reinterpret_cast<unsigned char*>(text));
    text[bytes] = '\0';
    return numeric_text_value(text);
}

// Appends a character key of available bytes: bytes up to the first NUL, then NULs.
void put_text(PrefixBits& bits, const char* text, int64_t available, int key_length,
              bool fold, uint64_t invert) {
    bool ended = false;
    for (int i = 0; i < key_length && bits.free > 0; ++i) {
        unsigned char c = ended ? 0 : byte_at(text, available, i);
        if (fold && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + ('a' - 'A'));
        if (c == 0) ended = true;
        bits.put((c ^ invert) & 0xFF, 8);
    }
}

// Writes the code of one key; false when the record's key has no code.
bool put_key(PrefixBits& bits, const PrefixKey& key, const char* record, int64_t length) {
    const uint64_t invert = key.descending ? ~0ull : 0;
    auto put = [&](uint64_t code, int width) {
        bits.put((code ^ invert) & low_mask(width), width);
    };
    switch (key.code) {
        case PrefixCode::kText:
        case PrefixCode::kTextNoCase: {
            int64_t available = length - key.start;
            const char* text = record + (available > 0 ? key.start : 0);
            put_text(bits, text, available > 0 ? available : 0, key.length,
                     key.code == PrefixCode::kTextNoCase, invert);
            return true;
        }
        case PrefixCode::kBytes:
            for (int i = 0; i < key.length && bits.free > 0; ++i)
                put(byte_at(record, length, key.start + i), 8);
            return true;
        case PrefixCode::kInt16: {
            unsigned char b[2];
            key_bytes(record, length, key.start, 2, b);
            put((static_cast<uint64_t>(b[1]) << 8 | b[0]) ^ 0x8000, 16);
            return true;
        }
        case PrefixCode::kInt32: {
            unsigned char b[4];
            key_bytes(record, length, key.start, 4, b);
            uint64_t value = static_cast<uint64_t>(b[3]) << 24 | static_cast<uint64_t>(b[2]) << 16 |
                             static_cast<uint64_t>(b[1]) << 8 | b[0];
            put(value ^ 0x80000000u, 32);
            return true;
        }
        case PrefixCode::kLogical: {
            char c = static_cast<char>(byte_at(record, length, key.start));
            bool truth = c == 'Y' || c == 'y' || c == 'T' || c == 't' || c == '1';
            put(truth ? 1 : 0, 1);
            return true;
        }
        case PrefixCode::kFloat: {
            unsigned char b[4];
            key_bytes(record, length, key.start, 4, b);
            float value;
            std::memcpy(&value, b, sizeof value);
            if (!std::isfinite(value)) return false;
            if (value == 0) value = 0;
            uint32_t code;
            std::memcpy(&code, &value, sizeof code);
            put((code >> 31) != 0 ? ~code : code | 0x80000000u, 32);
            return true;
        }
        case PrefixCode::kDouble: {
            unsigned char b[8];
            key_bytes(record, length, key.start, 8, b);
            double value;
            std::memcpy(&value, b, sizeof value);
            if (!std::isfinite(value)) return false;
            put(double_code(value), 64);
            return true;
        }
        case PrefixCode::kNumericText: {
            long double value = numeric_key_value(record, length, key);
            if (!number_codable(value)) return false;
            put(double_code(static_cast<double>(value)), 64);
            return true;
        }
        case PrefixCode::kDbaseNumber: {
            char field[256];
            key_bytes(record, length, key.start, key.length,
                      reinterpret_cast<unsigned char*>(field));
            if (is_empty_number(field, key.length)) {
                put(0, 1);
                return true;
            }
            long double value = numeric_key_value(record, length, key);
            if (!number_codable(value)) return false;
            put(1, 1);
            put(double_code(static_cast<double>(value)), 64);
            return true;
        }
        case PrefixCode::kPacked: {
            if (key.length <= 0) return true;  // planned as bytes; never reached
            unsigned char digits[256];
            key_bytes(record, length, key.start, key.length, digits);
            const int last = key.length - 1;
            const int sign = digits[last] & 0x0F;
            if (sign != 0xC && sign != 0xD && sign != 0xF) return false;
            digits[last] &= 0xF0;
            bool zero = true;
            for (int i = 0; i <= last; ++i) zero = zero && digits[i] == 0;
            const bool negative = !zero && sign == 0xD;
            const uint64_t flip = negative ? ~0ull : 0;
            put(negative ? 0 : 1, 1);
            for (int i = 0; i < last && bits.free > 0; ++i) put((digits[i] ^ flip) & 0xFF, 8);
            put(((digits[last] >> 4) ^ flip) & 0x0F, 4);
            return true;
        }
        case PrefixCode::kDelimitedText: {
            int field_length;
            const char* field = find_delimited_field(record, key.start, &field_length);
            if (field == nullptr) return false;
            put_text(bits, field, field_length, kPrefixBits / 8 + 1, false, invert);
            return true;
        }
    }
    return false;
}

// The width of a code that is not exact: nothing may follow it.
constexpr int kNotExact = -1;

// The code of a bound key and its width in bits when it is exact, or kNotExact; false when the
// key has no code.
bool plan_key(const KeyField& key, FieldComparator comparator, int16_t record_length,
              PrefixKey* plan, int* exact_width) {
    plan->start = key.start;
    plan->length = key.length;
    plan->descending = key.order == 1;
    if (key.order != 1 && key.order != -1) return false;
    const int bytes = 8 * key.length;
    if (record_length == -1) {
        if (std::toupper(static_cast<unsigned char>(key.type)) != 'C') return false;
        plan->code = PrefixCode::kDelimitedText;
        *exact_width = kNotExact;
        return true;
    }
    struct Choice {
        FieldComparator comparator;
        PrefixCode code;
        int exact_width;
    };
    const Choice choices[] = {
        {compare_text, PrefixCode::kText, bytes},
        {compare_text_nocase, PrefixCode::kTextNoCase, bytes},
        {compare_binary, PrefixCode::kBytes, bytes},
        {compare_int16, PrefixCode::kInt16, 16},
        {compare_int32, PrefixCode::kInt32, 32},
        {compare_logical, PrefixCode::kLogical, 1},
        {compare_float, PrefixCode::kFloat, 32},
        {compare_double, PrefixCode::kDouble, kNotExact},
        {compare_numeric_text, PrefixCode::kNumericText, kNotExact},
        {compare_dbase_numeric, PrefixCode::kDbaseNumber, kNotExact},
        {compare_packed, PrefixCode::kPacked, bytes - 3},
    };
    for (const Choice& choice : choices) {
        if (choice.comparator != comparator) continue;
        // A binary, packed or dBase key of length 0 compares equal everywhere.
        if (key.length == 0 && (choice.code == PrefixCode::kBytes ||
                                choice.code == PrefixCode::kPacked ||
                                choice.code == PrefixCode::kDbaseNumber)) {
            plan->code = PrefixCode::kBytes;
            *exact_width = 0;
            return true;
        }
        plan->code = choice.code;
        *exact_width = choice.exact_width;
        return true;
    }
    return false;
}

}  // namespace

bool KeyPrefix::bind(const KeyField* keys, const FieldComparator* comparators, int count,
                     int16_t record_length) {
    count_ = 0;
    whole_ = false;
    if (count > kMaxKeys) count = kMaxKeys;
    if (count <= 0) return false;
    int free = kPrefixBits;
    int whole_keys = 0;
    for (int i = 0; i < count && free > 0; ++i) {
        PrefixKey plan;
        int exact_width = kNotExact;
        if (!plan_key(keys[i], comparators[i], record_length, &plan, &exact_width)) break;
        keys_[count_++] = plan;
        if (exact_width == kNotExact || exact_width > free) break;
        free -= exact_width;
        ++whole_keys;
    }
    whole_ = whole_keys == count;
    return count_ > 0;
}

uint64_t KeyPrefix::of(const char* record, int64_t length) const {
    if (count_ == 0) return kNoPrefix;
    PrefixBits bits;
    for (int i = 0; i < count_ && bits.free > 0; ++i)
        if (!put_key(bits, keys_[i], record, length)) return kNoPrefix;
    return bits.value;
}
