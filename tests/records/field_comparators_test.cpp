// The field-type comparators: their orders on the edge cases of each type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "records/field_comparators.h"
#include "tests/support/test_support.h"

namespace {

// Checks field comparators in two ways: a table of hand-picked pairs with the answer each must
// give, and random runs held against small reference orders written here. Both paths end in run,
// which copies each field into a buffer of its own and calls the comparator on the two copies.
// Table rows are built from plain text, from bytes or from raw, so a field can hold NULs or the
// memory image of a number. The random generators have fixed seeds, so a failing round comes back
// on the next run.
struct ComparatorCase {
    const char* name;
    FieldComparator comparator;
    // Held as std::string so that a field may contain NULs. A plain literal converts only up to
    // its first NUL, so rows with a NUL inside go through bytes.
    std::string first;
    std::string second;
    // Passed on as it stands and not tied to the size of the texts. The numeric text rows give 0
    // because such a text ends at its NUL, and "int16 ignores length" gives 1 although two bytes
    // are compared.
    int length;
    // Compared for equality, not by sign, so a comparator that returned a difference such as 7
    // would fail its row.
    int expected;
};
// Test lists and CTest logs show a row by its name.
void PrintTo(const ComparatorCase& row, std::ostream* out) { *out << row.name; }

// Takes int because values such as 0xFF in braces do not fit a signed char and would be rejected
// as narrowing. Each value becomes one byte, so bytes({0, 1}) is two bytes long and keeps its
// leading NUL.
std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int v : values) text += static_cast<char>(v);
    return text;
}

template <typename T>
std::string raw(T value) {
    std::string text(sizeof value, '\0');
    std::memcpy(text.data(), &value, sizeof value);
    return text;
}

// Each field in memory of exactly its own size, so reading past it is caught under ASan; the
// numeric text comparator reads a text up to its NUL, which then ends the field.
int run(FieldComparator comparator, const std::string& first, const std::string& second,
        int length) {
    // A vector of exactly the field's size, where a std::string would keep a readable NUL behind
    // the text and hide a read one byte too far.
    std::vector<char> a(first.begin(), first.end());
    std::vector<char> b(second.begin(), second.end());
    // An empty vector may give a null data pointer, so an empty field becomes a single NUL. For
    // the numeric text comparator the same push supplies the end it reads up to: "12e" is passed
    // as four bytes.
    if (a.empty() || comparator == compare_numeric_text) a.push_back('\0');
    if (b.empty() || comparator == compare_numeric_text) b.push_back('\0');
    // The length must stay within both buffers for comparators that go by it. Rows may pass less
    // than the fields hold, as "dbase read within length" does with 4 of 5 bytes.
    return comparator(a.data(), b.data(), length);
}

class ComparatorTable : public testing::TestWithParam<ComparatorCase> {};

TEST_P(ComparatorTable, GivesTheOrderOfItsType) {
    const ComparatorCase& c = GetParam();
    EXPECT_EQ(run(c.comparator, c.first, c.second, c.length), c.expected) << c.name;
}

// A NaN is neither below, above nor equal to a number. The rows that use it expect +1 whichever
// side it stands on, so for these values swapping the fields does not swap the sign.
const float kFloatNan = std::numeric_limits<float>::quiet_NaN();
const double kDoubleNan = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// Integer rows list the low byte first: bytes({0, 1}) is 256 and bytes({0xFF, 0}) is 255, so
// "int16 low byte first" expects 1. In packed rows each byte holds two digits except the last,
// whose low half is the sign: 0x12 0x3C is +123 and 0x12 0x3D is -123. Two equal infinities expect
// 1, since their difference is not a number. The texts of 23 digits differ by one, too little for
// extended precision to keep, and expect 0.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ComparatorTable,
    testing::Values(
        ComparatorCase{"int16 -1 below 1", compare_int16, bytes({0xFF, 0xFF}), bytes({1, 0}), 2, -1},
        ComparatorCase{"int16 1 above -1", compare_int16, bytes({1, 0}), bytes({0xFF, 0xFF}), 2, 1},
        ComparatorCase{"int16 low byte first", compare_int16, bytes({0, 1}), bytes({0xFF, 0}), 2, 1},
        ComparatorCase{"int16 equal", compare_int16, bytes({0x34, 0x12}), bytes({0x34, 0x12}), 2, 0},
        ComparatorCase{"int16 ignores length", compare_int16, bytes({0, 0x80}), bytes({0xFF, 0x7F}), 1, -1},
        ComparatorCase{"int32 max above -1", compare_int32, bytes({0xFF, 0xFF, 0xFF, 0x7F}),
                       bytes({0xFF, 0xFF, 0xFF, 0xFF}), 4, 1},
        ComparatorCase{"int32 min below 1", compare_int32, bytes({0, 0, 0, 0x80}), bytes({1, 0, 0, 0}), 4, -1},
        ComparatorCase{"int32 min below max", compare_int32, bytes({0, 0, 0, 0x80}),
                       bytes({0xFF, 0xFF, 0xFF, 0x7F}), 4, -1},
        ComparatorCase{"float nan first", compare_float, raw(kFloatNan), raw(1.0f), 4, 1},
        ComparatorCase{"float nan second", compare_float, raw(1.0f), raw(kFloatNan), 4, 1},
        ComparatorCase{"float zeros equal", compare_float, raw(0.0f), raw(-0.0f), 4, 0},
        ComparatorCase{"float lower", compare_float, raw(-2.5f), raw(1e-30f), 4, -1},
        ComparatorCase{"float tiny difference", compare_float, raw(1.0f),
                       raw(std::nextafter(1.0f, 2.0f)), 4, -1},
        ComparatorCase{"float same infinities", compare_float, raw(std::numeric_limits<float>::infinity()),
                       raw(std::numeric_limits<float>::infinity()), 4, 1},
        ComparatorCase{"float largest apart", compare_float, raw(std::numeric_limits<float>::max()),
                       raw(-std::numeric_limits<float>::max()), 4, 1},
        ComparatorCase{"double nan first", compare_double, raw(kDoubleNan), raw(-1.0), 8, 1},
        ComparatorCase{"double nan second", compare_double, raw(-1.0), raw(kDoubleNan), 8, 1},
        ComparatorCase{"double zeros equal", compare_double, raw(-0.0), raw(0.0), 8, 0},
        ComparatorCase{"double smallest subnormals", compare_double,
                       raw(std::numeric_limits<double>::denorm_min()), raw(0.0), 8, 1},
        ComparatorCase{"double infinity above max", compare_double, raw(kInfinity),
                       raw(std::numeric_limits<double>::max()), 8, 1},
        ComparatorCase{"double minus infinities", compare_double, raw(-kInfinity), raw(-kInfinity), 8, 1},
        ComparatorCase{"double neighbours", compare_double, raw(std::nextafter(1e300, 0.0)), raw(1e300), 8, -1},
        ComparatorCase{"numeric blanks and trailing zero", compare_numeric_text, "  12.50", "12.5", 0, 0},
        ComparatorCase{"numeric text without number", compare_numeric_text, "abc", "0", 0, 0},
        ComparatorCase{"numeric exponent", compare_numeric_text, "1e3", "999", 0, 1},
        ComparatorCase{"numeric incomplete exponent", compare_numeric_text, "12e", "12", 0, 0},
        ComparatorCase{"numeric negative", compare_numeric_text, "-3", "2", 0, -1},
        ComparatorCase{"numeric minus zero", compare_numeric_text, "-0", "0.000", 0, 0},
        ComparatorCase{"numeric leading point", compare_numeric_text, ".5", "0.49", 0, 1},
        ComparatorCase{"numeric stops at letter", compare_numeric_text, "12A", "9", 0, 1},
        ComparatorCase{"numeric no hexadecimal", compare_numeric_text, "0x10", "1", 0, -1},
        ComparatorCase{"numeric no infinity word", compare_numeric_text, "inf", "1", 0, -1},
        ComparatorCase{"numeric no nan word", compare_numeric_text, "nan", "0", 0, 0},
        ComparatorCase{"numeric beyond extended precision", compare_numeric_text,
                       "12345678901234567890123", "12345678901234567890124", 0, 0},
        ComparatorCase{"numeric nineteen digits", compare_numeric_text, "1234567890123456789",
                       "1234567890123456788", 0, 1},
        ComparatorCase{"numeric many decimals", compare_numeric_text, "0.0000000000000000000001", "0", 0, 1},
        ComparatorCase{"numeric tab and plus", compare_numeric_text, "\t+7", "7", 0, 0},
        // Texts beyond even extended precision read as infinities; their difference is not a
        // number, which gives +1 in both orders as for D and F, so such a field does not
        // compare equal to itself.
        ComparatorCase{"numeric same overflowing exponent", compare_numeric_text, "1e5000",
                       "1e5000", 0, 1},
        ComparatorCase{"numeric opposite overflowing exponents", compare_numeric_text, "-1e5000",
                       "1e5000", 0, -1},
        // dBase numeric fields (code N) compare by value inside the field; an empty field
        // goes ahead of every number, and equal values keep the order of their text.
        ComparatorCase{"dbase -40 below 99.99", compare_dbase_numeric, " -40.00", "  99.99", 7, -1},
        ComparatorCase{"dbase 99.99 below 120.5", compare_dbase_numeric, "  99.99", " 120.50", 7, -1},
        ComparatorCase{"dbase blank below negative", compare_dbase_numeric, "       ", "-999.99", 7, -1},
        ComparatorCase{"dbase negative above blank", compare_dbase_numeric, "  -0.01", "       ", 7, 1},
        ComparatorCase{"dbase blank below zero", compare_dbase_numeric, "    ", "   0", 4, -1},
        ComparatorCase{"dbase blanks equal", compare_dbase_numeric, "    ", "    ", 4, 0},
        ComparatorCase{"dbase NUL bytes are empty", compare_dbase_numeric, bytes({0, 0, 0}), "   ", 3, 0},
        ComparatorCase{"dbase left aligned", compare_dbase_numeric, "5   ", "40  ", 4, -1},
        ComparatorCase{"dbase decimals differ", compare_dbase_numeric, "  1.5", " 1.25", 5, 1},
        ComparatorCase{"dbase equal values by text", compare_dbase_numeric, " 1.5", "1.50", 4, -1},
        ComparatorCase{"dbase minus zero by text", compare_dbase_numeric, "  -0", "   0", 4, 1},
        ComparatorCase{"dbase read within length", compare_dbase_numeric, "  129", "  125", 4, 0},
        ComparatorCase{"dbase exponent", compare_dbase_numeric, "1e3 ", " 999", 4, 1},
        ComparatorCase{"dbase no number reads 0", compare_dbase_numeric, "***", "  1", 3, -1},
        ComparatorCase{"dbase beyond simple digits", compare_dbase_numeric,
                       "-2234567890123456789012", "-1234567890123456789012", 23, -1},
        ComparatorCase{"dbase length zero", compare_dbase_numeric, "1", "2", 0, 0},
        ComparatorCase{"packed +123 above -123", compare_packed, bytes({0x12, 0x3C}), bytes({0x12, 0x3D}), 2, 1},
        ComparatorCase{"packed -0 equals +0", compare_packed, bytes({0x00, 0x0D}), bytes({0x00, 0x0C}), 2, 0},
        ComparatorCase{"packed -5 above -7", compare_packed, bytes({0x5D}), bytes({0x7D}), 1, 1},
        ComparatorCase{"packed F equals C", compare_packed, bytes({0x12, 0x3F}), bytes({0x12, 0x3C}), 2, 0},
        ComparatorCase{"packed positive digits", compare_packed, bytes({0x01, 0x9C}), bytes({0x02, 0x0C}), 2, -1},
        ComparatorCase{"packed last digit", compare_packed, bytes({0x01, 0x2C}), bytes({0x01, 0x3C}), 2, -1},
        ComparatorCase{"packed sign A below B", compare_packed, bytes({0x9A}), bytes({0x1B}), 1, -1},
        ComparatorCase{"packed sign 9 below A", compare_packed, bytes({0x99}), bytes({0x1A}), 1, -1},
        ComparatorCase{"packed sign E below F", compare_packed, bytes({0x1E}), bytes({0x1F}), 1, -1},
        ComparatorCase{"packed negative below zero", compare_packed, bytes({0x1D}), bytes({0x0C}), 1, -1},
        ComparatorCase{"packed length zero", compare_packed, bytes({0x1D}), bytes({0x2C}), 0, 0},
        ComparatorCase{"logical Y above N", compare_logical, "Y", "N", 1, 1},
        ComparatorCase{"logical F equals blank", compare_logical, "F", " ", 1, 0},
        ComparatorCase{"logical 1 above 0", compare_logical, "1", "0", 1, 1},
        ComparatorCase{"logical t equals T", compare_logical, "t", "T", 1, 0},
        ComparatorCase{"logical n below y", compare_logical, "n", "y", 1, -1},
        ComparatorCase{"logical first byte only", compare_logical, "NY", "NN", 2, 0},
        ComparatorCase{"text nothing after first NUL", compare_text, bytes({'a', 0, 'x'}),
                       bytes({'a', 0, 'y'}), 3, 0},
        ComparatorCase{"text length 2 of ABC ABD", compare_text, "ABC", "ABD", 2, 0},
        ComparatorCase{"text length 3 of ABC ABD", compare_text, "ABC", "ABD", 3, -1},
        ComparatorCase{"text NUL in second is lowest", compare_text, "ab", bytes({'a', 0}), 2, 1},
        ComparatorCase{"text unsigned bytes", compare_text, bytes({0xE9}), "z", 1, 1},
        ComparatorCase{"text length zero", compare_text, "a", "b", 0, 0},
        ComparatorCase{"text underscore above A", compare_text, "_", "A", 1, 1},
        ComparatorCase{"text long tail", compare_text, "ABCDEFGHIJKLMNOPQRSTUVWXYz",
                       "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26, 1},
        ComparatorCase{"nocase Apple aPPLE", compare_text_nocase, "Apple", "aPPLE", 5, 0},
        ComparatorCase{"nocase underscore below A", compare_text_nocase, "_", "A", 1, -1},
        ComparatorCase{"nocase high bytes unfolded", compare_text_nocase, bytes({0xC9}),
                       bytes({0xE9}), 1, -1},
        ComparatorCase{"nocase ends at NUL of first", compare_text_nocase, bytes({'a', 0, 'x'}),
                       bytes({'A', 0, 'y'}), 3, 0},
        ComparatorCase{"nocase shorter first", compare_text_nocase, bytes({'a', 0}), "AB", 2, -1},
        ComparatorCase{"nocase length zero", compare_text_nocase, "a", "b", 0, 0},
        ComparatorCase{"binary NULs are data", compare_binary, bytes({0, 1}), bytes({0, 2}), 2, -1},
        ComparatorCase{"binary past a NUL", compare_binary, bytes({'a', 0, 'y'}), bytes({'a', 0, 'x'}), 3, 1},
        ComparatorCase{"binary unsigned", compare_binary, bytes({0x80}), bytes({0x7F}), 1, 1},
        ComparatorCase{"binary length zero", compare_binary, "a", "b", 0, 0},
        ComparatorCase{"user x ties", user_type_x, "a", "b", 1, 0},
        ComparatorCase{"user y ties", user_type_y, "b", "a", 1, 0},
        ComparatorCase{"user z ties", user_type_z, bytes({0}), bytes({0xFF}), 1, 0}),
    [](const testing::TestParamInfo<ComparatorCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, while the
        // rows are named with blanks and signs. The converted names must still differ from each
        // other within the suite.
        return test_support::test_name_of(info.param.name);
    });

// A byte walk written straight from the rule: bytes up to and including the first NUL of the
// first field, at most length of them.
int reference_text(const std::string& a, const std::string& b, int length) {
    // Both strings must hold at least length bytes. A length of 0 skips the loop and ties.
    for (int i = 0; i < length; ++i) {
        // Unsigned, so that 0xFF ranks above 'a'. Where char is signed it would be -1 and rank
        // below.
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
        // Looking at x alone is enough: the bytes are equal here, so a NUL in one is a NUL in
        // both. A NUL in only one field has already decided the order on the line before, as the
        // lowest byte.
        if (x == 0) return 0;
    }
    return 0;
}

TEST(CompareText, MatchesTheByteRuleOnEveryLengthAndNulPosition) {
    std::mt19937 random(11);
    // The NUL ends a walk early and 0xFF tests the unsigned order. 'a' stands in the list twice
    // and is also the fill, so many of the changes leave a byte as it was and keep ties frequent.
    const char alphabet[] = {'a', 'b', '\0', static_cast<char>(0xFF), 'a'};
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 39, so the empty field and lengths that are no multiple of a
        // machine word both come up.
        int length = static_cast<int>(random() % 40);
        std::string a(static_cast<size_t>(length), 'a');
        std::string b(static_cast<size_t>(length), 'a');
        // Mostly equal fields with a few changed bytes, so walks go deep.
        for (int changes = static_cast<int>(random() % 3); changes > 0 && length > 0; --changes) {
            // The positions in a and b are drawn separately, so the first difference can come from
            // either side. The loop condition asks for length > 0 because the remainder by zero is
            // undefined.
            a[random() % length] = alphabet[random() % 5];
            b[random() % length] = alphabet[random() % 5];
        }
        // ASSERT leaves the test at the first mismatch, so the log shows one length and round and
        // not thousands.
        ASSERT_EQ(run(compare_text, a, b, length), reference_text(a, b, length))
            << "length " << length << " round " << round;
    }
}

TEST(CompareIntegers, FollowNumericOrderOverTheWholeRange) {
    std::mt19937 random(12);
    for (int round = 0; round < 5000; ++round) {
        // The generator gives 32 random bits, so the cast reaches negative and positive values
        // over the whole range of int32_t.
        int32_t x = static_cast<int32_t>(random());
        // Two random 32-bit values practically never meet, so every seventh round forces a tie.
        int32_t y = round % 7 == 0 ? x : static_cast<int32_t>(random());
        int expected = x < y ? -1 : (x > y ? 1 : 0);
        ASSERT_EQ(run(compare_int32, raw(x), raw(y), 4), expected);
        // The low 16 bits of the same numbers. They can tie or change order where the full values
        // do not: 0x00010005 and 0x00020005 both become 5, so the expected answer is taken anew
        // from s and t.
        int16_t s = static_cast<int16_t>(x);
        int16_t t = static_cast<int16_t>(y);
        ASSERT_EQ(run(compare_int16, raw(s), raw(t), 2), s < t ? -1 : (s > t ? 1 : 0));
    }
}

TEST(CompareFloats, FollowNumericOrderForOrdinaryValues) {
    std::mt19937 random(13);
    // Finite values of moderate size only. Here the plain < and > give the full rule, while NaNs
    // and infinities follow a rule of their own and are left to the table.
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    for (int round = 0; round < 5000; ++round) {
        double x = value(random);
        double y = round % 5 == 0 ? x : value(random);
        ASSERT_EQ(run(compare_double, raw(x), raw(y), 8), x < y ? -1 : (x > y ? 1 : 0));
        // Narrowing can round two close doubles to the same float, so the expected order comes
        // from f and g and not from x and y.
        float f = static_cast<float>(x);
        float g = static_cast<float>(y);
        ASSERT_EQ(run(compare_float, raw(f), raw(g), 4), f < g ? -1 : (f > g ? 1 : 0));
    }
}

// The general reading of a numeric text: strtold, then the difference in double precision.
int reference_numeric(const std::string& a, const std::string& b) {
    // The subtraction is done in long double and only its result is narrowed. Narrowing each
    // number first would lose a last digit that extended precision still holds, as in two numbers
    // of 18 digits that differ by one.
    double d = static_cast<double>(std::strtold(a.c_str(), nullptr) - std::strtold(b.c_str(), nullptr));
    // A NaN difference fails both tests and so ends as 1, the same answer the table expects for
    // two overflowing texts of one sign.
    return d < 0 ? -1 : (d == 0 ? 0 : 1);
}

// Builds up to two blanks, an optional sign, digits with an optional point, and at times a letter
// behind them. With no digits drawn the text can be empty, a lone sign or a lone point, which
// strtold reads as 0.
std::string random_decimal(std::mt19937& random) {
    std::string text(random() % 3, ' ');
    if (random() % 3 == 0) text += random() % 2 ? '-' : '+';
    int integer_digits = static_cast<int>(random() % 19);
    int decimals = random() % 2 ? static_cast<int>(random() % 19) : 0;
    // Keeps the total at 18 digits or fewer: 15 integer digits with 10 decimals are cut to 3
    // decimals.
    if (integer_digits + decimals > 18) decimals = 18 - integer_digits;
    for (int i = 0; i < integer_digits; ++i) text += static_cast<char>('0' + random() % 10);
    // A point always comes before decimals and sometimes stands alone, which gives texts such as
    // "12." or ".".
    if (decimals > 0 || random() % 4 == 0) text += '.';
    for (int i = 0; i < decimals; ++i) text += static_cast<char>('0' + random() % 10);
    // The reading must stop at this letter. strtold also knows hexadecimal, but the only such text
    // the test can form is "0x0", where it adds a "0" behind "0x", and that is zero either way.
    if (random() % 4 == 0) text += "x";
    return text;
}

TEST(CompareNumericText, PlainDecimalsOrderAsTheExtendedPrecisionReading) {
    std::mt19937 random(14);
    for (int round = 0; round < 20000; ++round) {
        std::string a = random_decimal(random);
        // An added zero changes the text but not the value behind a decimal point, as in "1.5" and
        // "1.50". Without a point it multiplies by ten, "12" against "120", and behind the letter
        // it has no effect.
        std::string b = round % 3 == 0 ? a + "0" : random_decimal(random);
        // Replaces the b just made with a copy of a that ends in 9, so that long numbers differ
        // only in their last place: "12.34" against "12.39".
        if (round % 11 == 0 && !a.empty()) b = a.substr(0, a.size() - 1) + "9";
        ASSERT_EQ(run(compare_numeric_text, a, b, 0), reference_numeric(a, b))
            << "'" << a << "' against '" << b << "'";
    }
}

// A dBase numeric field of width 8 with two decimals, right-aligned as dBase writes it, or
// blank for a missing value.
std::string dbase_number(std::mt19937& random, bool negatives) {
    if (random() % 8 == 0) return std::string(8, ' ');
    // At most 199999 cents, so the longest text is "-1999.99", which fills the width of 8 exactly.
    // A larger range would make fields longer than the length the tests pass.
    long cents = static_cast<long>(random() % 200000);
    // The sign is changed on the integer, where zero has no sign, so "-0.00" never appears. Each
    // value therefore has a single text here, and the rule that orders equal values by their text
    // does not come into play.
    if (negatives && random() % 2 == 0) cents = -cents;
    // The remainder takes the sign of cents, so this cuts towards zero: -12345 becomes -12300.
    if (random() % 5 == 0) cents -= cents % 100;  // repeated values
    char text[16];
    std::snprintf(text, sizeof text, "%8.2f", static_cast<double>(cents) / 100);
    return text;
}

// std::string::compare promises only a sign, while the comparators answer exactly -1, 0 or 1.
int sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// With right alignment and the same number of decimals, byte order is number order, because a
// blank ranks below the digits: "   99.99" goes before "  120.50" at the third byte. An all-blank
// field is lowest, as the rule for empty fields wants. Negatives are left out since their texts
// order the wrong way round: "   -5.00" is below "   -9.00" as text.
TEST(CompareDbaseNumeric, RightAlignedPositiveFieldsKeepTheOrderOfTheirText) {
    std::mt19937 random(21);
    for (int round = 0; round < 20000; ++round) {
        std::string a = dbase_number(random, false);
        std::string b = dbase_number(random, false);
        ASSERT_EQ(run(compare_dbase_numeric, a, b, 8), sign(a.compare(b)))
            << "'" << a << "' against '" << b << "'";
    }
}

TEST(CompareDbaseNumeric, SignedFieldsOrderByValueWithEmptyFieldsFirst) {
    std::mt19937 random(22);
    for (int round = 0; round < 20000; ++round) {
        std::string a = dbase_number(random, true);
        std::string b = dbase_number(random, true);
        bool a_empty = a == std::string(8, ' ');
        bool b_empty = b == std::string(8, ' ');
        // An empty field must be told apart before any number is read, since strtold would give 0
        // for it and rank it above negatives. Only a empty gives 0 - 1 = -1, only b empty gives 1,
        // and both empty give 0.
        int expected;
        if (a_empty || b_empty)
            expected = int(b_empty) - int(a_empty);
        else
            expected = reference_numeric(a, b);
        ASSERT_EQ(run(compare_dbase_numeric, a, b, 8), expected)
            << "'" << a << "' against '" << b << "'";
    }
}

// Packed decimal of value with the given sign nibble, in n bytes.
std::string packed(int64_t value, int sign, int n) {
    // Starts as zeros, so a short value gets leading zero digits. A field of n bytes has room for
    // 2n - 1 digits; further digits would be dropped without notice, so callers keep the value
    // below that.
    std::string field(static_cast<size_t>(n), '\0');
    uint64_t digits = static_cast<uint64_t>(value < 0 ? -value : value);
    // The last byte takes one digit and the sign. For -123 with sign 0xD in 2 bytes it is 0x3D,
    // and the loop then packs the remaining 12 into 0x12.
    field[n - 1] = static_cast<char>((digits % 10) << 4 | sign);
    digits /= 10;
    // Goes from right to left with two digits a byte, the tens in the high half. A field of one
    // byte skips the loop.
    for (int i = n - 2; i >= 0; --i) {
        field[i] = static_cast<char>((digits / 10 % 10) << 4 | digits % 10);
        digits /= 100;
    }
    return field;
}

TEST(ComparePacked, OrdersSignedValuesOfEveryLength) {
    std::mt19937_64 random(15);
    // Both nibbles mean positive and are drawn at random, so fields of equal value can differ in
    // their last byte and must still tie.
    const int positive_signs[] = {0xC, 0xF};
    for (int n : {1, 2, 5, 8, 16, 20}) {
        int64_t top = 1;
        // Gives the first power of ten that no longer fits: 2 bytes hold 3 digits, so top is 1000.
        // It stops at 10^17, which stays within int64_t; the fields of 16 and 20 bytes therefore
        // always begin with zero bytes.
        for (int i = 0; i < 2 * n - 1 && i < 17; ++i) top *= 10;
        for (int round = 0; round < 500; ++round) {
            int64_t x = static_cast<int64_t>(random() % top) * (random() % 2 ? 1 : -1);
            // Every ninth round takes the same digits with the other sign, so that only the sign
            // can decide.
            int64_t y = round % 9 == 0 ? -x : static_cast<int64_t>(random() % top) * (random() % 2 ? 1 : -1);
            // Zero gets a positive sign, as x < 0 is false for it. The negative zero is covered by
            // its own row in the table.
            std::string a = packed(x, x < 0 ? 0xD : positive_signs[random() % 2], n);
            std::string b = packed(y, y < 0 ? 0xD : positive_signs[random() % 2], n);
            ASSERT_EQ(run(compare_packed, a, b, n), x < y ? -1 : (x > y ? 1 : 0))
                << x << " against " << y << " in " << n << " bytes";
        }
    }
}

TEST(Comparators, AnswerOnlyMinusOneZeroOrOneAndSwapSign) {
    // The float, double and numeric text comparators are left out because a difference that is not
    // a number gives +1 in both directions, which breaks the swap checked below.
    const FieldComparator comparators[] = {compare_text, compare_text_nocase, compare_binary,
                                           compare_packed, compare_logical, compare_int16,
                                           compare_int32, compare_dbase_numeric};
    std::mt19937 random(16);
    for (FieldComparator comparator : comparators) {
        for (int round = 0; round < 2000; ++round) {
            std::string a(8, '\0');
            std::string b(8, '\0');
            for (int i = 0; i < 8; ++i) {
                // Three bytes in four come from 'a' to 'c', so fields often agree for a stretch.
                // The rest can be any value, NUL and high bytes included.
                a[i] = static_cast<char>(random() % 4 ? 'a' + random() % 3 : random() % 256);
                b[i] = static_cast<char>(random() % 4 ? 'a' + random() % 3 : random() % 256);
            }
            // Fields stay 8 bytes long whatever the length, which leaves room for the integer
            // comparators that read their full width even at length 1.
            int length = 1 + static_cast<int>(random() % 8);
            int forward = run(comparator, a, b, length);
            ASSERT_TRUE(forward == -1 || forward == 0 || forward == 1);
            // Without this symmetry the order of two records would depend on which of them a sort
            // passes first. A tie must also stay a tie, since -0 is 0.
            ASSERT_EQ(run(comparator, b, a, length), -forward);
        }
    }
}

}  // namespace
