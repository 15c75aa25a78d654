// Key prefixes: each type at the edges of its order, and random records against the comparison.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "records/key_compare.h"
#include "records/key_prefix.h"
#include "tests/records/key_setup.h"

namespace {

using namespace std::string_literals;

using namespace key_setup;

// The keys bound for comparing and for prefixes; true when they have a prefix.
bool set_prefix_keys(int16_t record_length, const std::vector<Key>& keys) {
    // Binding comes first: the helpers below read the one order that set_keys stored last, so a
    // test that skipped this call would run on the keys of the test before it, or dereference a
    // null order.
    set_keys(record_length, keys);
    return bound_order().has_prefix();
}

// The full comparison of two records held apart, each with the NUL a line ends with.
int compare_full(const std::string& a, const std::string& b) {
    // The buffers are kRecordSlack + 1 zero bytes longer than the records, so a read that far past
    // the end of a record finds NULs in memory the vector owns. The lengths passed on leave that
    // tail out: for "ab" the order is still told 2.
    std::vector<char> first(a.size() + kRecordSlack + 1, '\0');
    std::vector<char> second(b.size() + kRecordSlack + 1, '\0');
    std::memcpy(first.data(), a.data(), a.size());
    std::memcpy(second.data(), b.data(), b.size());
    return compare_records(first.data(), static_cast<int64_t>(a.size()), second.data(),
                           static_cast<int64_t>(b.size()));
}

// Works out both prefixes under the bound order and lets prefix_order judge them. A result of 0
// does not say that the keys are equal: it also comes back where the prefix is too short to tell
// them apart or a value is left to the comparison, so callers treat it as undecided.
int prefix_compare(const std::string& a, const std::string& b) {
    std::string first = a + '\0';  // a delimited record is NUL-ended
    std::string second = b + '\0';
    // The lengths are those of the records without the added NUL, which is there to end a scan and
    // is not a byte of the record.
    return prefix_order(bound_order().prefix(first.data(), static_cast<int64_t>(a.size())),
                        bound_order().prefix(second.data(), static_cast<int64_t>(b.size())));
}

bool same_known_prefix(const std::string& a, const std::string& b) {
    std::string first = a + '\0';
    std::string second = b + '\0';
    const uint64_t p = bound_order().prefix(first.data(), static_cast<int64_t>(a.size()));
    // One test against kNoPrefix is enough: once p is known and the second prefix equals it, the
    // second is known too. Without the test, two records that have no prefix would pass as equal
    // though nothing is known about their keys.
    return p != kNoPrefix && p == bound_order().prefix(second.data(), static_cast<int64_t>(b.size()));
}

// Gives the bytes of the value as they lie in memory, so the rows follow the byte order of the
// machine. On a little-endian one bytes_of<int16_t>(256) is 00 01 and 255 is ff 00; a prefix that
// put the low byte first would wrongly place 256 ahead.
template <typename T>
std::string bytes_of(T value) {
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// One pair of records under one key list. The records are std::string so that NUL bytes inside
// them survive; a row with a NUL needs the s suffix on its literal, because a plain literal would
// end at the first NUL.
struct PrefixCase {
    const char* name;
    // 0 in the rows whose keys are byte positions, -1 in those whose keys name fields of a
    // delimited record.
    int16_t record_length;
    std::vector<Key> keys;
    std::string first;
    std::string second;
    int expected;  // prefix_order: +1 first ahead, -1 second ahead, 0 undecided
};
// Test lists and CTest logs show a row by its name.
void PrintTo(const PrefixCase& row, std::ostream* out) { *out << row.name; }

// The fixture holds nothing of its own: the order lives in the static that key_setup keeps, and
// the test body binds it anew for each row.
class PrefixTable : public testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixTable, DecidesAsTheComparisonOrLeavesItToIt) {
    const PrefixCase& c = GetParam();
    // Stops here when the keys have no prefix, since the expectations below would then say nothing
    // about how a type is coded.
    ASSERT_TRUE(set_prefix_keys(c.record_length, c.keys));
    EXPECT_EQ(prefix_compare(c.first, c.second), c.expected);
    // Swapping the records must flip the sign, and a row that expects 0 must be undecided both
    // ways.
    EXPECT_EQ(prefix_compare(c.second, c.first), -c.expected);
    // An undecided row is not held against the full comparison, which may well find a difference:
    // TextLastBitCut expects 0 although 'x' and 'y' differ in the eighth byte.
    if (c.expected != 0) {
        EXPECT_EQ(compare_full(c.first, c.second), c.expected);
    }
}

// DoubleSubnormal uses twice this value. Its bit pattern is then 2 instead of 1, so it stays above
// 0.0 even though the prefix of a double loses the lowest bit, as DoubleLastBitCut shows.
const double kDenormal = std::numeric_limits<double>::denorm_min();
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// With 63 bits for key data, a nine-byte text keeps seven whole bytes and the top seven bits of
// the eighth. In TextLastBitCut the eighth bytes 'x' (0x78) and 'y' (0x79) both shrink to 0x3c, so
// the row expects 0; 'z' (0x7a) shrinks to 0x3d, so TextLastKeptBit is decided.
// DoubleShortKeyReadsEight states a length of 2, yet on a little-endian machine the first two
// bytes of 1.0 and 2.0 are zero in both, so a decision shows that the later bytes were read.
INSTANTIATE_TEST_SUITE_P(
    Types, PrefixTable,
    testing::Values(
        // Character keys: unsigned bytes, the first NUL ends the key, NULs past the record.
        PrefixCase{"TextLower", 0, {{'C', 0, 3, kAscending}}, "abc", "abd", 1},
        PrefixCase{"TextDescending", 0, {{'C', 0, 3, kDescending}}, "abc", "abd", -1},
        PrefixCase{"TextHighByte", 0, {{'C', 0, 1, kAscending}}, "\x01", "\xff", 1},
        PrefixCase{"TextAfterNulIgnored", 0, {{'C', 0, 4, kAscending}}, "ab\0x"s, "ab\0y"s, 0},
        PrefixCase{"TextNulBelowAll", 0, {{'C', 0, 3, kAscending}}, "ab\0"s, "ab\x01"s, 1},
        PrefixCase{"TextPastRecordIsNul", 0, {{'C', 0, 3, kAscending}}, "a", "a\0z"s, 0},
        PrefixCase{"TextShortRecordFirst", 0, {{'C', 0, 3, kAscending}}, "ab", "abc", 1},
        PrefixCase{"TextKeyBeyondRecord", 0, {{'C', 5, 3, kAscending}}, "ab", "abcdefg", 1},
        PrefixCase{"TextLastBitCut", 0, {{'C', 0, 9, kAscending}}, "1234567xa", "1234567ya", 0},
        PrefixCase{"TextLastKeptBit", 0, {{'C', 0, 9, kAscending}}, "1234567xa", "1234567za", 1},
        PrefixCase{"UnlistedCodeIsText", 0, {{'K', 0, 2, kAscending}}, "ab", "aa", -1},
        PrefixCase{"SecondKeyAfterExactFirst", 0,
                   {{'C', 0, 2, kAscending}, {'C', 2, 1, kDescending}}, "aab", "aac", -1},
        PrefixCase{"FirstKeyDecidesFirst", 0,
                   {{'C', 0, 2, kAscending}, {'C', 2, 1, kDescending}}, "abb", "aac", -1},
        PrefixCase{"NoSecondKeyAfterLongFirst", 0,
                   {{'C', 0, 8, kAscending}, {'C', 8, 1, kAscending}}, "aaaaaaaaX", "aaaaaaaaY", 0},
        // Case-blind keys: A-Z read as a-z, so [ \ ] ^ _ ` sort ahead of the letters.
        PrefixCase{"NoCaseFolds", 0, {{'U', 0, 3, kAscending}}, "ABC", "abd", 1},
        PrefixCase{"NoCaseEqual", 0, {{'U', 0, 3, kAscending}}, "ABC", "abc", 0},
        PrefixCase{"NoCaseZAfterBracket", 0, {{'U', 0, 1, kAscending}}, "Z", "[", -1},
        PrefixCase{"NoCaseBraceAfterZ", 0, {{'U', 0, 1, kAscending}}, "Z", "{", 1},
        PrefixCase{"NoCaseAtBeforeA", 0, {{'U', 0, 1, kAscending}}, "@", "a", 1},
        PrefixCase{"NoCaseNulEnds", 0, {{'U', 0, 3, kAscending}}, "A\0b"s, "a\0c"s, 0},
        // Binary keys: every byte counts, a NUL too.
        PrefixCase{"BinaryAfterNul", 0, {{'B', 0, 4, kAscending}}, "ab\0c"s, "ab\0d"s, 1},
        PrefixCase{"BinaryDescending", 0, {{'B', 0, 2, kDescending}}, "\0\x01"s, "\0\x02"s, -1},
        // Integers: the sign and the byte order.
        PrefixCase{"Int16Sign", 0, {{'H', 0, 2, kAscending}}, bytes_of<int16_t>(-1),
                   bytes_of<int16_t>(0), 1},
        PrefixCase{"Int16Ends", 0, {{'H', 0, 2, kAscending}}, bytes_of<int16_t>(32767),
                   bytes_of<int16_t>(-32768), -1},
        PrefixCase{"Int16HighByte", 0, {{'H', 0, 2, kAscending}}, bytes_of<int16_t>(256),
                   bytes_of<int16_t>(255), -1},
        PrefixCase{"Int16PastRecord", 0, {{'H', 0, 2, kAscending}}, "\x05", "\x05\0"s, 0},
        PrefixCase{"Int32Ends", 0, {{'L', 0, 4, kAscending}},
                   bytes_of<int32_t>(std::numeric_limits<int32_t>::min()),
                   bytes_of<int32_t>(std::numeric_limits<int32_t>::max()), 1},
        PrefixCase{"Int32Sign", 0, {{'L', 0, 4, kDescending}}, bytes_of<int32_t>(-1),
                   bytes_of<int32_t>(0), -1},
        PrefixCase{"Int32ThenText", 0, {{'L', 0, 4, kAscending}, {'C', 4, 2, kAscending}},
                   bytes_of<int32_t>(7) + "ab", bytes_of<int32_t>(7) + "aa", -1},
        // Logical keys: true after false, whatever letter says it.
        PrefixCase{"LogicalTrueLast", 0, {{'T', 0, 1, kAscending}}, "Y", "N", -1},
        PrefixCase{"LogicalSameTruth", 0, {{'T', 0, 1, kAscending}}, "t", "1", 0},
        PrefixCase{"LogicalPastRecordFalse", 0, {{'T', 3, 1, kAscending}}, "abc", "abcx", 0},
        // Floating point: sign, exponent, zero of either sign, subnormals; NaN and
        // infinities left to the comparison.
        PrefixCase{"FloatSign", 0, {{'F', 0, 4, kAscending}}, bytes_of(-1.5f), bytes_of(1.5f), 1},
        PrefixCase{"FloatNegativeExponents", 0, {{'F', 0, 4, kAscending}}, bytes_of(-3e38f),
                   bytes_of(-1e-38f), 1},
        PrefixCase{"FloatZeros", 0, {{'F', 0, 4, kAscending}}, bytes_of(-0.0f), bytes_of(0.0f), 0},
        PrefixCase{"FloatSubnormal", 0, {{'F', 0, 4, kAscending}},
                   bytes_of(std::numeric_limits<float>::denorm_min()), bytes_of(0.0f), -1},
        PrefixCase{"FloatLastMantissaBit", 0, {{'F', 0, 4, kAscending}}, bytes_of(1.0f),
                   bytes_of(std::nextafter(1.0f, 2.0f)), 1},
        PrefixCase{"FloatNan", 0, {{'F', 0, 4, kAscending}},
                   bytes_of(std::numeric_limits<float>::quiet_NaN()), bytes_of(1.0f), 0},
        PrefixCase{"FloatInfinity", 0, {{'F', 0, 4, kAscending}},
                   bytes_of(std::numeric_limits<float>::infinity()), bytes_of(1.0f), 0},
        PrefixCase{"FloatThenText", 0, {{'F', 0, 4, kAscending}, {'C', 4, 1, kAscending}},
                   bytes_of(-0.0f) + "b", bytes_of(0.0f) + "a", -1},
        PrefixCase{"DoubleZeros", 0, {{'D', 0, 8, kAscending}}, bytes_of(-0.0), bytes_of(0.0), 0},
        PrefixCase{"DoubleEnds", 0, {{'D', 0, 8, kAscending}}, bytes_of(-DBL_MAX),
                   bytes_of(DBL_MAX), 1},
        PrefixCase{"DoubleExponent", 0, {{'D', 0, 8, kDescending}}, bytes_of(0.5), bytes_of(2.0),
                   -1},
        PrefixCase{"DoubleLastBitCut", 0, {{'D', 0, 8, kAscending}}, bytes_of(1.0),
                   bytes_of(std::nextafter(1.0, 2.0)), 0},
        PrefixCase{"DoubleSubnormal", 0, {{'D', 0, 8, kAscending}}, bytes_of(2 * kDenormal),
                   bytes_of(0.0), -1},
        PrefixCase{"DoubleNan", 0, {{'D', 0, 8, kAscending}}, bytes_of(kNan), bytes_of(0.0), 0},
        PrefixCase{"DoubleInfinity", 0, {{'D', 0, 8, kAscending}}, bytes_of(-kInf),
                   bytes_of(0.0), 0},
        PrefixCase{"DoubleShortKeyReadsEight", 0, {{'D', 0, 2, kAscending}},
                   bytes_of(1.0), bytes_of(2.0), 1},
        // Numeric text: the value, however it is written.
        PrefixCase{"NumberForms", 0, {{'9', 0, 4, kAscending}}, "  12", "12.0", 0},
        PrefixCase{"NumberSign", 0, {{'9', 0, 4, kAscending}}, "-5", "3", 1},
        PrefixCase{"NumberExponent", 0, {{'9', 0, 4, kAscending}}, "1e3", "999", -1},
        PrefixCase{"NumberNotANumber", 0, {{'9', 0, 4, kAscending}}, "abc", "0", 0},
        PrefixCase{"NumberEndsAtKey", 0, {{'9', 0, 2, kAscending}}, "129", "13", 1},
        PrefixCase{"NumberEndsAtRecord", 0, {{'9', 0, 4, kAscending}}, "1", "12", 1},
        PrefixCase{"NumberTinyLeftToCompare", 0, {{'9', 0, 8, kAscending}}, "1e-2000", "0", 0},
        PrefixCase{"NumberHugeLeftToCompare", 0, {{'9', 0, 8, kAscending}}, "1e400", "1", 0},
        PrefixCase{"NumberDescending", 0, {{'9', 0, 6, kDescending}}, "-0.5", "-0.25", -1},
        // dBase numbers: an empty field ahead of every number.
        PrefixCase{"DbaseEmptyFirst", 0, {{'N', 0, 5, kAscending}}, "     ", "  -40", 1},
        PrefixCase{"DbaseByValue", 0, {{'N', 0, 5, kAscending}}, "120.5", "99.99", -1},
        PrefixCase{"DbaseNegative", 0, {{'N', 0, 5, kAscending}}, "  -40", "120.5", 1},
        PrefixCase{"DbaseNulsAreEmpty", 0, {{'N', 0, 3, kAscending}}, "   ", "\0\0\0"s, 0},
        PrefixCase{"DbaseEqualValues", 0, {{'N', 0, 4, kAscending}}, " 1.5", "1.50", 0},
        // Packed decimal: sign nibble C or F positive, D negative, zero of any of them equal.
        PrefixCase{"PackedSign", 0, {{'P', 0, 2, kAscending}}, "\x01\x2c", "\x01\x2d", -1},
        PrefixCase{"PackedZeros", 0, {{'P', 0, 2, kAscending}}, "\x00\x0c"s, "\x00\x0d"s, 0},
        PrefixCase{"PackedNegativeZero", 0, {{'P', 0, 2, kAscending}}, "\x00\x0d"s, "\x00\x1d"s,
                   -1},
        PrefixCase{"PackedCIsF", 0, {{'P', 0, 2, kAscending}}, "\x00\x1f"s, "\x00\x1c"s, 0},
        PrefixCase{"PackedMagnitude", 0, {{'P', 0, 2, kAscending}}, "\x09\x9d", "\x10\x0d"s, -1},
        PrefixCase{"PackedOtherSign", 0, {{'P', 0, 2, kAscending}}, "\x00\x1a"s, "\x00\x2f"s, 0},
        PrefixCase{"PackedZeroOtherSign", 0, {{'P', 0, 2, kAscending}}, "\x00\x00"s, "\x00\x1d"s,
                   0},
        PrefixCase{"PackedThenText", 0, {{'P', 0, 2, kAscending}, {'C', 2, 1, kAscending}},
                   "\x00\x0d"s + "b", "\x00\x0c"s + "a", -1},
        // Delimited records: fields by number, the shorter of two ahead, a missing one left to
        // the comparison (which warns about it).
        PrefixCase{"DelimitedField", -1, {{'C', 1, 255, kAscending}}, "z,b,x", "a,a,x", -1},
        PrefixCase{"DelimitedShorter", -1, {{'C', 0, 255, kAscending}}, "ab,1", "abc,1", 1},
        PrefixCase{"DelimitedQuoted", -1, {{'C', 0, 255, kDescending}}, "\"a,b\",z", "\"a,c\",z",
                   -1},
        PrefixCase{"DelimitedMissing", -1, {{'C', 2, 255, kAscending}}, "a,b", "a,b,c", 0}),
    [](const testing::TestParamInfo<PrefixCase>& info) { return std::string(info.param.name); });

// Which key lists the prefix holds whole: every key exact within 63 bits.
struct WholeCase {
    const char* name;
    int16_t record_length;
    std::vector<Key> keys;
    // True when equal prefixes mean equal keys, so that a tie needs no full comparison.
    // RandomRecords checks that promise on its own key lists.
    bool whole;
};
// Test lists and CTest logs show a row by its name.
void PrintTo(const WholeCase& row, std::ostream* out) { *out << row.name; }

class WholeKeys : public testing::TestWithParam<WholeCase> {};

TEST_P(WholeKeys, AreKnown) {
    const WholeCase& c = GetParam();
    // Rows that expect false below still have a prefix: being whole is a stronger property than
    // having one, so the two are checked apart.
    EXPECT_TRUE(set_prefix_keys(c.record_length, c.keys));
    EXPECT_EQ(bound_order().prefix_whole(), c.whole);
}

// Seven text bytes take 56 bits and fit; eight take 64 and do not. TextAndInteger takes 24 + 16 =
// 40. PackedEight is whole although its raw bytes come to 64 bits, so a packed key is not measured
// by its raw length. ThenUserType gets a prefix from its first key, but the second is not in it,
// so equal prefixes leave that key open.
INSTANTIATE_TEST_SUITE_P(
    Keys, WholeKeys,
    testing::Values(WholeCase{"SevenBytes", 0, {{'C', 0, 7, kAscending}}, true},
                    WholeCase{"EightBytes", 0, {{'C', 0, 8, kAscending}}, false},
                    WholeCase{"TextAndInteger", 0,
                              {{'U', 0, 3, kDescending}, {'H', 3, 2, kAscending}}, true},
                    WholeCase{"PackedTooLong", 0, {{'P', 0, 9, kAscending}}, false},
                    WholeCase{"PackedEight", 0, {{'P', 0, 8, kAscending}}, true},
                    WholeCase{"PackedAndFloat", 0,
                              {{'P', 0, 3, kAscending}, {'F', 3, 4, kAscending}}, true},
                    WholeCase{"Double", 0, {{'D', 0, 8, kAscending}}, false},
                    WholeCase{"ThenUserType", 0, {{'C', 0, 2, kAscending}, {'X', 2, 2, kAscending}},
                              false},
                    WholeCase{"Delimited", -1, {{'C', 0, 255, kAscending}}, false}),
    [](const testing::TestParamInfo<WholeCase>& info) { return std::string(info.param.name); });

// A key list for which the order offers no prefix. It carries no records, as the test feeds the
// same eight bytes to every row.
struct UncodedCase {
    const char* name;
    int16_t record_length;
    std::vector<Key> keys;
};
// Test lists and CTest logs show a row by its name.
void PrintTo(const UncodedCase& row, std::ostream* out) { *out << row.name; }

class UncodedKeys : public testing::TestWithParam<UncodedCase> {};

TEST_P(UncodedKeys, GiveNoPrefix) {
    const UncodedCase& c = GetParam();
    EXPECT_FALSE(set_prefix_keys(c.record_length, c.keys));
    // The call is still allowed without a prefix, and the answer has to be the kNoPrefix mark, not
    // some value that a caller could order by.
    EXPECT_EQ(bound_order().prefix("abcdefgh", 8), kNoPrefix);
}

// OrderNeitherWay has the order 0, which is neither kAscending (-1) nor kDescending (1). UserTypeX
// gives no prefix as the first key, while the same type behind a text key in ThenUserType merely
// keeps the prefix from being whole. For NoKeys set_keys passes a count of 1, as it adds one to
// the number of keys.
INSTANTIATE_TEST_SUITE_P(
    Keys, UncodedKeys,
    testing::Values(UncodedCase{"UserTypeX", 0, {{'X', 0, 4, kAscending}}},
                    UncodedCase{"UserTypeZ", 0, {{'Z', 0, 4, kAscending}}},
                    UncodedCase{"OrderNeitherWay", 0, {{'C', 0, 4, 0}}},
                    UncodedCase{"DelimitedNumber", -1, {{'9', 0, 255, kAscending}}},
                    UncodedCase{"NoKeys", 0, {}}),
    [](const testing::TestParamInfo<UncodedCase>& info) { return std::string(info.param.name); });

// Random records built from the bytes at the edges of every type's order.
struct RandomCase {
    const char* name;
    int16_t record_length;
    std::vector<Key> keys;
    // Must not be empty: the test picks an index from 0 to size() - 1, and for an empty string
    // that bound would wrap around.
    std::string alphabet;
    int longest;  // records are 0 to longest bytes long
};
// Test lists and CTest logs show a row by its name.
void PrintTo(const RandomCase& row, std::ostream* out) { *out << row.name; }

class RandomRecords : public testing::TestWithParam<RandomCase> {};

// Compares each of 400 records with every seventh one, 400 * 58 = 23200 pairs. A decided pair must
// match the full comparison; an undecided one is checked just where the prefix is whole and known,
// and there it must be a full tie.
TEST_P(RandomRecords, PrefixAgreesWithTheComparison) {
    const RandomCase& c = GetParam();
    ASSERT_TRUE(set_prefix_keys(c.record_length, c.keys));
    // The fixed seed makes a failure repeat on the next run. The standard fixes the output of the
    // engine but not that of the distributions, so another standard library may draw other
    // records.
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> length(0, c.longest);
    std::uniform_int_distribution<size_t> pick(0, c.alphabet.size() - 1);
    std::vector<std::string> records(400);
    for (std::string& r : records) {
        // Length 0 can be drawn too, so keys that start past the end of a record take part.
        r.resize(static_cast<size_t>(length(random)));
        for (char& ch : r) ch = c.alphabet[pick(random)];
    }
    int decided = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        for (size_t j = 0; j < records.size(); j += 7) {
            int p = prefix_compare(records[i], records[j]);
            // The known prefix is asked for because a 0 also comes from values left to the
            // comparison, such as a NaN, and those pairs may differ in full.
            if (p == 0 && bound_order().prefix_whole() && same_known_prefix(records[i], records[j])) {
                ASSERT_EQ(compare_full(records[i], records[j]), 0)
                    << testing::PrintToString(records[i]) << " vs "
                    << testing::PrintToString(records[j]);
            }
            if (p == 0) continue;
            ++decided;
            // ASSERT ends the test at the first wrong pair, which keeps one bad encoding from
            // filling the log.
            ASSERT_EQ(p, compare_full(records[i], records[j]))
                << testing::PrintToString(records[i]) << " vs "
                << testing::PrintToString(records[j]);
        }
    }
    // Without this, an order that left every pair undecided would get through the loop with
    // nothing checked.
    EXPECT_GT(decided, 0);
}

// Bytes from both sides of the edges: '[' follows 'Z', '`' comes just before 'a' and '{' just
// after 'z', where folding changes the order, and 0x7f and 0x80 tell unsigned from signed bytes.
// The s suffix keeps the leading NUL, at which a plain literal would end.
const std::string kTextBytes = "\0\x01 AZaz[`{\x7f\x80\xff"s;
// Enough to spell signs, decimals and exponents, and also texts that break off or are no number.
// The end of the literal is a NUL followed by the letter x.
const std::string kNumberBytes = " -+.0123456789eE\0x"s;

// In the rows with fixed positions the longest record goes beyond the last key byte: Text has its
// key at bytes 1 to 9 and records of up to 12 bytes, so records can end before, inside and after
// the key. DelimitedDescending has a prefix through its text key, though a delimited number alone
// has none.
INSTANTIATE_TEST_SUITE_P(
    Types, RandomRecords,
    testing::Values(
        RandomCase{"Text", 0, {{'C', 1, 9, kAscending}}, kTextBytes, 12},
        RandomCase{"TextTwoKeys", 0, {{'C', 0, 2, kDescending}, {'C', 2, 3, kAscending}},
                   kTextBytes, 6},
        RandomCase{"NoCaseThenInt", 0, {{'U', 0, 3, kAscending}, {'H', 3, 2, kDescending}},
                   kTextBytes, 6},
        RandomCase{"BinaryThenLong", 0, {{'B', 0, 2, kAscending}, {'L', 2, 4, kAscending}},
                   kTextBytes, 7},
        RandomCase{"LogicalFloatText", 0,
                   {{'T', 0, 1, kAscending}, {'F', 1, 4, kDescending}, {'C', 5, 2, kAscending}},
                   "\0\x01\x7f\x80\xff\x3f\xbfYN"s, 8},
        RandomCase{"Double", 0, {{'D', 0, 8, kAscending}}, "\0\x01\x7f\x80\xff\x3f\xbf\xf0"s, 9},
        RandomCase{"Numeric", 0, {{'9', 0, 6, kAscending}}, kNumberBytes, 8},
        RandomCase{"NumericDescending", 0, {{'9', 2, 5, kDescending}}, kNumberBytes, 8},
        RandomCase{"Dbase", 0, {{'N', 0, 5, kAscending}}, kNumberBytes, 6},
        RandomCase{"PackedThenText", 0, {{'P', 0, 3, kDescending}, {'C', 3, 2, kAscending}},
                   "\0\x01\x10\x99\x0c\x0d\x0f\x1c\x1d\x9f\x0a\xdd\xfc"s, 6},
        RandomCase{"Delimited", -1, {{'C', 1, 255, kAscending}}, "ab,\"'\0"s, 10},
        RandomCase{"DelimitedDescending", -1,
                   {{'C', 0, 255, kDescending}, {'9', 1, 255, kAscending}}, "a1,-"s, 8}),
    [](const testing::TestParamInfo<RandomCase>& info) { return std::string(info.param.name); });

}  // namespace
