// Keys at byte positions: every type's order, bytes past the record's end, the place of NaN,
// and the lengths each type takes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "records/typed_keys.h"

namespace {

// The value's bytes as they lie in memory. memcpy keeps the exact bits, so the sign of -0.0 or of
// a NaN survives. The order is the machine's own, which has to be little-endian to agree with the
// rows that spell out their bytes.
template <typename Value>
std::string bytes_of(Value value) {
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// start counts bytes from 0 and may lie at or past the end of a record. expected is the exact
// result in ascending order, so it also serves for the swapped and reversed comparisons by
// changing its sign.
struct TypedCase {
    const char* name;
    TypedKeyType type;
    int64_t start;
    int64_t length;
    std::string first;
    std::string second;
    int expected;  // -1: first goes ahead (ascending)
};
// Without this gtest would print a row as the raw bytes of the struct.
void PrintTo(const TypedCase& row, std::ostream* out) { *out << row.name; }

// Negated in one row, which gives a NaN with the other sign bit; the two must still compare equal.
const float kFloatNan = std::numeric_limits<float>::quiet_NaN();
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Some rows traced: FF FF is -1 and sorts below 1. "\xFF\x00" ends at its NUL as a plain literal,
// so the record is one byte and the missing one reads as 0, giving 255 against 256. "_" is 5F,
// ahead of "a" at 61 but behind "A" at 41, so folding must go to small letters. "129" under a key
// of 2 bytes is 12, below 13. Packed 5D is -5 and 7D is -7, so the first is larger. "12" cut by
// the record's end is 12, above 3.
const TypedCase kTypedCases[] = {
    {"TextByBytes", TypedKeyType::kText, 0, 3, "ABC", "ABD", -1},
    {"TextEndsAtTheFirstNul", TypedKeyType::kText, 0, 3, std::string("a\0x", 3),
     std::string("a\0y", 3), 0},
    {"TextCapitalsBeforeSmall", TypedKeyType::kText, 0, 1, "Z", "a", -1},
    {"FoldIgnoresCase", TypedKeyType::kFold, 0, 5, "Apple", "aPPLE", 0},
    {"FoldPutsUnderscoreBeforeLetters", TypedKeyType::kFold, 0, 1, "_", "A", -1},
    {"BytesReadNulsAsData", TypedKeyType::kBytes, 0, 2, std::string("\0\1", 2),
     std::string("\0\2", 2), -1},
    {"BytesAboveSeven", TypedKeyType::kBytes, 0, 1, "\x80", "\x7F", 1},
    {"Int16Signed", TypedKeyType::kInt16, 0, 2, "\xFF\xFF", std::string("\x01\x00", 2), -1},
    {"Int16LittleEndian", TypedKeyType::kInt16, 0, 2, std::string("\x00\x01", 2), "\xFF\x00", 1},
    {"Int32Largest", TypedKeyType::kInt32, 0, 4, "\xFF\xFF\xFF\x7F", "\xFF\xFF\xFF\xFF", 1},
    {"Int32Smallest", TypedKeyType::kInt32, 0, 4, std::string("\0\0\0\x80", 4),
     std::string("\1\0\0\0", 4), -1},
    {"Int32AtAnOffset", TypedKeyType::kInt32, 2, 4, "xx" + bytes_of<int32_t>(-5),
     "yy" + bytes_of<int32_t>(3), -1},
    {"Float32ByValue", TypedKeyType::kFloat32, 0, 4, bytes_of(-1.5f), bytes_of(0.25f), -1},
    {"Float32ZerosEqual", TypedKeyType::kFloat32, 0, 4, bytes_of(-0.0f), bytes_of(0.0f), 0},
    {"Float32NanAboveNumbers", TypedKeyType::kFloat32, 0, 4, bytes_of(kFloatNan),
     bytes_of(std::numeric_limits<float>::infinity()), 1},
    {"Float32NumbersBelowNan", TypedKeyType::kFloat32, 0, 4, bytes_of(1e30f),
     bytes_of(kFloatNan), -1},
    {"Float32NansEqual", TypedKeyType::kFloat32, 0, 4, bytes_of(kFloatNan),
     bytes_of(-kFloatNan), 0},
    {"Float64ByValue", TypedKeyType::kFloat64, 0, 8, bytes_of(1e300), bytes_of(-1e300), 1},
    {"Float64Infinities", TypedKeyType::kFloat64, 0, 8, bytes_of(-kInf), bytes_of(kInf), -1},
    {"Float64SameInfinitiesEqual", TypedKeyType::kFloat64, 0, 8, bytes_of(kInf), bytes_of(kInf),
     0},
    {"Float64NanAboveInfinity", TypedKeyType::kFloat64, 0, 8, bytes_of(kNan), bytes_of(kInf), 1},
    {"Float64SmallestSubnormal", TypedKeyType::kFloat64, 0, 8,
     bytes_of(std::numeric_limits<double>::denorm_min()), bytes_of(0.0), 1},
    {"DecimalBlanksAndZeros", TypedKeyType::kDecimal, 0, 7, "  12.50", "12.5   ", 0},
    {"DecimalExponent", TypedKeyType::kDecimal, 0, 3, "1e3", "999", 1},
    {"DecimalNoNumberIsZero", TypedKeyType::kDecimal, 0, 3, "abc", "-1 ", 1},
    {"DecimalEndsWithTheKey", TypedKeyType::kDecimal, 0, 2, "129", "13 ", -1},
    {"DecimalLongerThanAKeyField", TypedKeyType::kDecimal, 0, 300,
     std::string(298, ' ') + "-7", std::string(299, ' ') + "5", -1},
    {"PackedSigns", TypedKeyType::kPacked, 0, 2, "\x12\x3C", "\x12\x3D", 1},
    {"PackedZerosEqual", TypedKeyType::kPacked, 0, 2, std::string("\x00\x0D", 2),
     std::string("\x00\x0C", 2), 0},
    {"PackedNegativesReversed", TypedKeyType::kPacked, 0, 1, "\x5D", "\x7D", 1},
    {"PackedCAndFEqual", TypedKeyType::kPacked, 0, 2, "\x12\x3F", "\x12\x3C", 0},
    {"LogicalTrueAboveFalse", TypedKeyType::kLogical, 0, 1, "Y", "N", 1},
    {"LogicalOthersFalse", TypedKeyType::kLogical, 0, 1, "F", " ", 0},
    {"DbaseNumberBlankFirst", TypedKeyType::kDbaseNumber, 0, 5, "     ", "  -99", -1},
    {"DbaseNumberByValue", TypedKeyType::kDbaseNumber, 0, 5, "  9.5", " 10.0", -1},
    // Past the record's end bytes read as NUL.
    {"TextPastTheEnd", TypedKeyType::kText, 0, 4, "ab", std::string("ab\0\0", 4), 0},
    {"BytesPastTheEnd", TypedKeyType::kBytes, 1, 3, "a", std::string("a\0\0\1", 4), -1},
    {"Int32PastTheEndIsZero", TypedKeyType::kInt32, 4, 4, "abcd", "abcd" + bytes_of<int32_t>(-1),
     1},
    {"DecimalCutByTheEnd", TypedKeyType::kDecimal, 0, 6, "12", "3     ", 1},
};

class TypedKeys : public testing::TestWithParam<TypedCase> {};

// Three comparisons from one row: as given, with the records swapped, and with reverse set.
// Swapping catches a type that treats its two sides differently, such as one that looks for NaN
// only in the first. The results must be exactly -1, 0 or 1, not just of the right sign.
TEST_P(TypedKeys, OrderAsTheTypeSaysBothWaysAndReversed) {
    const TypedCase& c = GetParam();
    LineOrder order;
    // The C locale keeps the order of letters independent of the settings of the machine the test
    // runs on.
    order.locale = LineLocale::c_locale();
    TypedKey key;
    key.type = c.type;
    key.start = c.start;
    key.length = c.length;
    // Records in buffers of their own size, so that a read past the end shows under ASan.
    std::string a = c.first;
    std::string b = c.second;
    EXPECT_EQ(compare_typed_key(order, key, a.data(), static_cast<int64_t>(a.size()), b.data(),
                                static_cast<int64_t>(b.size())),
              c.expected);
    EXPECT_EQ(compare_typed_key(order, key, b.data(), static_cast<int64_t>(b.size()), a.data(),
                                static_cast<int64_t>(a.size())),
              -c.expected);
    key.reverse = true;
    EXPECT_EQ(compare_typed_key(order, key, a.data(), static_cast<int64_t>(a.size()), b.data(),
                                static_cast<int64_t>(b.size())),
              -c.expected);
}

// The row names have no spaces or signs, so they can be test names as they are.
INSTANTIATE_TEST_SUITE_P(EveryType, TypedKeys, testing::ValuesIn(kTypedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TypedKeys, SortTextKeysApplySortLettersToTheBytes) {
    LineOrder order;
    order.locale = LineLocale::c_locale();
    TypedKey key;
    key.type = TypedKeyType::kSortText;
    // The key leaves out the first byte and ends before byte 7. Of a it takes "    10" without the
    // x, and of b "     9", so the numeric order compares 10 with 9.
    key.start = 1;
    key.length = 6;
    key.text.order = LineKeyOrder::kNumeric;
    const std::string a = "*    10x";
    const std::string b = "*     9";
    EXPECT_EQ(compare_typed_key(order, key, a.data(), 8, b.data(), 7), 1);
    key.text.order = LineKeyOrder::kText;
    key.text.fold_case = true;
    const std::string c = " Smith ";
    const std::string d = " SMITH ";
    EXPECT_EQ(compare_typed_key(order, key, c.data(), 7, d.data(), 7), 0);
    // This is the reverse of the text options, not key.reverse, which stays off. Smith comes after
    // Jones, and the reversal turns that 1 into -1.
    key.text.reverse = true;
    const std::string e = " Jones ";
    EXPECT_EQ(compare_typed_key(order, key, c.data(), 7, e.data(), 7), -1);
    // A record shorter than the key gives a shorter text, not NULs.
    key.text = LineKey{};
    // The options were reset just before, so plain text is compared: "ab" against "ab" and a NUL.
    // The shorter text goes first, whereas a kText key would read the missing byte as NUL and find
    // the two equal.
    const std::string f = " ab";
    const std::string g = std::string(" ab\0", 4);
    EXPECT_EQ(compare_typed_key(order, key, f.data(), 3, g.data(), 4), -1);
}

// typed_key_length_problem returns null when the length fits and otherwise a text that names the
// type and its size, so the rows only need to say which of the two is expected.
TEST(TypedKeys, LengthsThatDoNotFitTheTypeAreNamed) {
    struct Row {
        TypedKeyType type;
        int64_t length;
        bool fits;
    };
    // Types of a fixed size are tried with their own length and a wrong one, packed keys on both
    // sides of 16 bytes, and text from an empty key up to a long one. 1LL is needed for the last
    // row, as shifting an int by 40 bits is undefined.
    const Row rows[] = {
        {TypedKeyType::kInt16, 2, true},    {TypedKeyType::kInt16, 4, false},
        {TypedKeyType::kInt32, 4, true},    {TypedKeyType::kInt32, 2, false},
        {TypedKeyType::kFloat32, 4, true},  {TypedKeyType::kFloat32, 8, false},
        {TypedKeyType::kFloat64, 8, true},  {TypedKeyType::kFloat64, 4, false},
        {TypedKeyType::kLogical, 1, true},  {TypedKeyType::kLogical, 2, false},
        {TypedKeyType::kPacked, 16, true},  {TypedKeyType::kPacked, 17, false},
        {TypedKeyType::kText, 0, false},    {TypedKeyType::kText, 100000, true},
        {TypedKeyType::kDecimal, 1, true},  {TypedKeyType::kBytes, 1LL << 40, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(typed_key_length_problem(row.type, row.length) == nullptr, row.fits)
            << static_cast<int>(row.type) << " " << row.length;
    EXPECT_STREQ(typed_key_length_problem(TypedKeyType::kInt32, 3), "an i32 key is 4 bytes long");
}

// A sort needs an order without contradictions, which plain < does not give once NaN is among the
// values. If NaN tied with any number, 1.0 would tie with NaN and NaN with -1.0, and yet 1.0 is
// above -1.0.
TEST(TypedKeys, FloatTotalOrderIsAStrictWeakOrder) {
    const double values[] = {kNan, -kNan, -kInf, -1.0, -0.0, 0.0,
                             std::numeric_limits<double>::denorm_min(), 1.0, kInf};
    for (double x : values)
        for (double y : values) {
            // With x and y the same value this asks for 0, the only number equal to its own
            // negative, so a NaN has to be equal to itself.
            EXPECT_EQ(float_total_order(x, y), -float_total_order(y, x)) << x << " " << y;
            for (double z : values) {
                // Ties are let in with <= on purpose: zeros of both signs and the two NaNs must be
                // placed alike against any third value. The nine values make 729 triples.
                if (float_total_order(x, y) <= 0 && float_total_order(y, z) <= 0) {
                    EXPECT_LE(float_total_order(x, z), 0) << x << " " << y << " " << z;
                }
            }
        }
}

}  // namespace
