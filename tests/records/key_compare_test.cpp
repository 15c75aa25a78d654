// Comparing records on the job's keys: fixed, variable and delimited records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "records/delimited_fields.h"
#include "records/field_comparators.h"
#include "records/key_compare.h"
#include "tests/records/key_setup.h"
#include "tests/support/test_support.h"

namespace {

using namespace key_setup;

// Two records stored apart, each followed by its NUL and the slack every record store keeps.
struct RecordPair {
    // Not const, because the comparison gets writable pointers to the records; the table test
    // checks afterwards that their bytes are unchanged.
    std::vector<char> first;
    std::vector<char> second;
    // The buffers start as NULs and only the text is copied in, by size and not by terminator, so
    // records with NULs inside arrive whole. The end NUL and the slack are what remains of the
    // fill.
    RecordPair(const std::string& a, const std::string& b)
        : first(a.size() + 1 + kRecordSlack, '\0'), second(b.size() + 1 + kRecordSlack, '\0') {
        std::memcpy(first.data(), a.data(), a.size());
        std::memcpy(second.data(), b.data(), b.size());
    }
    // Gets the text lengths back by taking off the NUL and the slack again, so these terms must
    // match the sizes in the constructor.
    int compare() {
        return compare_records(first.data(), static_cast<int64_t>(first.size()) - 1 - kRecordSlack,
                               second.data(),
                               static_cast<int64_t>(second.size()) - 1 - kRecordSlack);
    }
};

struct RecordCase {
    const char* name;
    // Also selects the kind of record: above 0 the fixed length, 0 for variable records, -1 for
    // delimited ones.
    int16_t record_length;
    // In order of precedence, each as type, start, length and order. In delimited records the
    // start is a field number counted from 0, and the rows give 255 as the length.
    std::vector<Key> keys;
    std::string first;
    std::string second;
    // 1 when the first record goes ahead, -1 when it goes behind, 0 for a tie. This is the reverse
    // of a comparator's answer on an ascending key: ABC against ABD is -1 as text and 1 here.
    int expected;
    std::string warnings;  // expected on standard output
};
// Test lists and CTest logs show a row by its name.
void PrintTo(const RecordCase& row, std::ostream* out) { *out << row.name; }

// Each case binds its own order, which has given no warning yet, whatever the cases before it
// printed.
class RecordTable : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordTable, OrdersThePairAndLeavesBothRecordsAsTheyWere) {
    const RecordCase& c = GetParam();
    // The comparison takes no keys as arguments but uses the bound order, so this has to come
    // before it. Binding anew for each row also keeps a row from running on the keys of the one
    // before.
    set_keys(c.record_length, c.keys);
    RecordPair pair(c.first, c.second);
    // The copies include the end NUL and the slack, so a byte changed behind the text and not put
    // back is noticed too.
    std::vector<char> first_before = pair.first;
    std::vector<char> second_before = pair.second;
    // Capturing surrounds the comparison alone, so printed holds its warnings and nothing else. An
    // empty warnings text in a row therefore demands silence.
    testing::internal::CaptureStdout();
    int result = pair.compare();
    std::string printed = testing::internal::GetCapturedStdout();
    // EXPECT and not ASSERT, so a failing row reports the order, the warnings and both records
    // together.
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_EQ(printed, c.warnings) << c.name;
    EXPECT_EQ(pair.first, first_before) << c.name;
    EXPECT_EQ(pair.second, second_before) << c.name;
}

std::string name_of(const testing::TestParamInfo<RecordCase>& info) {
    return test_support::test_name_of(info.param.name);
}

// Keys are tried in turn until one decides. In "second key decides" AB ties, and then 5 is below 7
// on a descending key, which puts the first record behind: -1. Numeric keys must stop at their
// field: with length 2, "129999" reads as 12 and "130000" as 13. A D key reads its eight bytes
// although its length says 1: the row compares 1.0 with 2.0. Variable records that end inside the
// key read as NULs from there, so AB goes ahead of ABC.
INSTANTIATE_TEST_SUITE_P(
    FixedAndVariable, RecordTable,
    testing::Values(
        RecordCase{"no key ties", 10, {}, "AAAAAAAAAA", "ZZZZZZZZZZ", 0, ""},
        RecordCase{"ABC ahead of ABD ascending", 10, {{'C', 2, 3, kAscending}}, "xxABCxxxxx",
                   "yyABDyyyyy", 1, ""},
        RecordCase{"ABC behind ABD descending", 10, {{'C', 2, 3, kDescending}}, "xxABCxxxxx",
                   "yyABDyyyyy", -1, ""},
        RecordCase{"numeric 12A behind 9 blanks", 10, {{'9', 0, 3, kAscending}}, "12Axxxxxxx",
                   "9  1111111", -1, ""},
        RecordCase{"numeric ends with its field", 6, {{'9', 0, 2, kAscending}}, "129999",
                   "130000", 1, ""},
        RecordCase{"numeric exponent ends with field", 6, {{'9', 0, 3, kAscending}}, "1e39",
                   "999", -1, ""},
        RecordCase{"second key decides", 8, {{'C', 0, 2, kAscending}, {'L', 4, 4, kDescending}},
                   std::string("AB\0\0\x05\0\0\0", 8), std::string("AB\0\0\x07\0\0\0", 8), -1, ""},
        RecordCase{"first key decides alone", 8, {{'C', 0, 2, kAscending}, {'L', 4, 4, kDescending}},
                   std::string("AA\0\0\x05\0\0\0", 8), std::string("AB\0\0\x07\0\0\0", 8), 1, ""},
        RecordCase{"nocase key ties then binary", 4, {{'U', 0, 2, kAscending}, {'B', 0, 2, kAscending}},
                   "abxx", "ABxx", -1, ""},
        RecordCase{"dBase N binds as character", 4, {{'N', 0, 4, kAscending}}, " 9.5", "10.5", 1, ""},
        RecordCase{"unknown code binds as character", 4, {{'q', 0, 4, kDescending}}, "abcd", "abce", -1, ""},
        RecordCase{"user type ties", 4, {{'X', 0, 4, kAscending}}, "abcd", "zzzz", 0, ""},
        RecordCase{"logical true ahead descending", 1, {{'T', 0, 1, kDescending}}, "Y", "N", 1, ""},
        RecordCase{"double reads full width", 8, {{'D', 0, 1, kAscending}},
                   std::string("\0\0\0\0\0\0\xF0\x3F", 8), std::string("\0\0\0\0\0\0\0\x40", 8), 1, ""},
        RecordCase{"variable line shorter than key", 0, {{'C', 0, 5, kAscending}}, "AB", "ABC", 1, ""},
        RecordCase{"variable key past both ends", 0, {{'C', 3, 5, kAscending}}, "AB", "AB", 0, ""},
        RecordCase{"variable numeric key past end", 0, {{'9', 0, 10, kAscending}}, "12", "3", -1, ""},
        // One reading for every form of one value: 2^64 and 2^64 + 1 are equal in extended
        // precision, aligned in their fields as with a sign, so the next key decides.
        RecordCase{"aligned numbers of 20 digits tie as signed ones do", 21,
                   {{'9', 0, 20, kAscending}, {'C', 20, 1, kDescending}},
                   "18446744073709551616A", "18446744073709551617B", -1, ""},
        RecordCase{"signed numbers of 20 digits tie", 22,
                   {{'9', 0, 21, kAscending}, {'C', 21, 1, kDescending}},
                   "+18446744073709551616A", "+18446744073709551617B", -1, ""},
        RecordCase{"aligned numbers of 18 digits in a wide field keep their order", 21,
                   {{'9', 0, 20, kAscending}, {'C', 20, 1, kDescending}},
                   "  123456789012345678A", "  123456789012345679B", 1, ""},
        RecordCase{"aligned decimals of 18 significant digits keep their order", 23,
                   {{'9', 0, 22, kAscending}, {'C', 22, 1, kDescending}},
                   "   1234567890.12345678A", "   1234567890.12345679B", 1, ""}),
    name_of);

// Counting from 0, the record a,b has fields 0 and 1, so field 2 is missing. The warning repeats
// the whole record and ends with a newline, and the rows compare it byte for byte.
const std::string kMissingField2 = "Warning field 2 not present in the following record:\na,b\n";

// Fields of unequal length follow two rules. For character keys the shorter field's end counts as
// a NUL, so ab is below abc: 1 ascending and -1 descending. Binary, packed and N keys compare only
// the shared length, and on a tie the longer field goes ahead in either order, so both binary rows
// of ab against abc give -1. A missing field goes behind in either order too. A number of 17
// digits is too long, reads as 0 with a message, and so goes ahead of 5.
INSTANTIATE_TEST_SUITE_P(
    Delimited, RecordTable,
    testing::Values(
        RecordCase{"x,10 behind x,9 as numbers", -1, {{'9', 1, 255, kAscending}}, "x,10", "x,9", -1, ""},
        RecordCase{"x,10 ahead of x,9 descending", -1, {{'9', 1, 255, kDescending}}, "x,10", "x,9", 1, ""},
        RecordCase{"equal length numbers", -1, {{'9', 1, 255, kAscending}}, "x,12", "x,09", -1, ""},
        RecordCase{"negative normalised", -1, {{'9', 0, 255, kAscending}}, "-12", "5", 1, ""},
        RecordCase{"ab ahead of abc as characters", -1, {{'C', 1, 255, kAscending}}, "1,ab", "2,abc", 1, ""},
        RecordCase{"ab behind abc descending", -1, {{'C', 1, 255, kDescending}}, "1,ab", "2,abc", -1, ""},
        RecordCase{"abc ahead of ab as binary", -1, {{'B', 1, 255, kAscending}}, "1,ab", "2,abc", -1, ""},
        RecordCase{"abc ahead of ab as binary descending", -1, {{'B', 1, 255, kDescending}}, "1,ab",
                   "2,abc", -1, ""},
        RecordCase{"dBase N ties then longer ahead", -1, {{'N', 0, 255, kAscending}}, "ab", "abc", -1, ""},
        RecordCase{"nocase shorter field", -1, {{'U', 0, 255, kAscending}}, "AB", "abc", 1, ""},
        RecordCase{"nocase ties then next key", -1, {{'U', 0, 255, kAscending}, {'C', 1, 255, kAscending}},
                   "AB,2", "ab,1", -1, ""},
        RecordCase{"missing field behind", -1, {{'C', 2, 255, kAscending}}, "a,b", "a,b,c", -1, kMissingField2},
        RecordCase{"missing field behind descending", -1, {{'C', 2, 255, kDescending}}, "a,b,c", "a,b", 1,
                   kMissingField2},
        RecordCase{"both missing tie, one warning for one text", -1, {{'C', 2, 255, kAscending}},
                   "a,b", "a,b", 0, kMissingField2},
        RecordCase{"empty last field present", -1, {{'C', 2, 255, kAscending}}, "a,", "a,b,c", 1, ""},
        RecordCase{"quoted field with comma", -1, {{'C', 0, 255, kAscending}}, "'x,y',5", "'x,z',1", 1, ""},
        RecordCase{"field after quoted field", -1, {{'9', 1, 255, kAscending}}, "'x,y',5", "\"x\",4", -1, ""},
        RecordCase{"later key not looked at", -1, {{'C', 0, 255, kAscending}, {'C', 5, 255, kAscending}},
                   "a", "b", 1, ""},
        RecordCase{"missing numeric field", -1, {{'9', 1, 255, kAscending}}, "5", "5,3", -1,
                   "Warning field 1 not present in the following record:\n5\n"},
        RecordCase{"numeric too long reads as zero", -1, {{'9', 0, 255, kAscending}}, "12345678901234567", "5",
                   1, "Field number 0 too long for numeric compare in string:\n12345678901234567\n"},
        RecordCase{"packed by min length then longer", -1, {{'P', 0, 255, kAscending}}, "\x12\x3C", "\x12", 1, ""}),
    name_of);

TEST(BindComparators, BindsEveryTypeCodeAndLeavesTheStoredField) {
    struct Binding {
        char type;
        FieldComparator comparator;
    };
    // The last two rows hold codes without a comparator of their own, which must fall back to the
    // character comparison. The zero code stands at the very end because a zero type also closes
    // the key list, as the loop in reference_positioned shows.
    const Binding bindings[] = {{'9', compare_numeric_text}, {'B', compare_binary},
                                {'D', compare_double},       {'F', compare_float},
                                {'H', compare_int16},        {'L', compare_int32},
                                {'P', compare_packed},       {'T', compare_logical},
                                {'U', compare_text_nocase},  {'X', user_type_x},
                                {'Y', user_type_y},          {'Z', user_type_z},
                                {'C', compare_text},         {'N', compare_dbase_numeric},
                                {'I', compare_text},         {'\0', compare_text}};
    std::vector<Key> keys;
    // Keys are added in the order of bindings, so index i below means the same entry in both
    // lists.
    for (const Binding& b : bindings) keys.push_back({b.type, 0, 1, kAscending});
    set_keys(10, keys);
    // The order keeps its comparators itself: the key table it was bound from is not written.
    for (size_t i = 0; i < keys.size(); ++i) {
        // Compares function addresses, which tells apart even the three user types, although the
        // table of comparator cases expects ties from each of them.
        EXPECT_EQ(bound_order().comparator(static_cast<int>(i)), bindings[i].comparator)
            << "type " << bindings[i].type;
        EXPECT_EQ(bound_keys().keys[i].comparator, 0x5A5A5A5A);
    }
}

// The order of the rules, written out key by key with plain byte walks, to hold the inline
// comparisons of compare_records to.
int reference_text(const char* a, const char* b, int length) {
    // Works on pointers, so both keys must have length readable bytes; key_bytes provides them for
    // records that end earlier.
    for (int i = 0; i < length; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
    return 0;
}

int reference_numeric(const char* a, const char* b) {
    // strtold has no length argument and runs on to the first byte that cannot belong to a number,
    // so both texts need the closing NUL that key_bytes adds.
    double d = static_cast<double>(std::strtold(a, nullptr) - std::strtold(b, nullptr));
    return d < 0 ? -1 : (d == 0 ? 0 : 1);
}

// The key of a record as its comparison sees it: the bytes past the record's end as NULs,
// with one more NUL that ends a numeric text.
std::string key_bytes(const std::string& record, const KeyField& key) {
    // For the record AB and a key at 0 of length 5 this gives A, B and four NULs. A key that
    // starts at or past the record's end gives NULs only.
    std::string bytes(static_cast<size_t>(key.length) + 1, '\0');
    for (int i = 0; i < key.length && key.start + i < static_cast<int>(record.size()); ++i)
        bytes[static_cast<size_t>(i)] = record[static_cast<size_t>(key.start + i)];
    return bytes;
}

int reference_positioned(const std::string& first, const std::string& second) {
    // The list ends at the first zero type, or at kMaxKeys when the table is full and has no such
    // entry. Keys are taken from the bound table, so the reference follows whatever set_keys bound
    // last.
    for (int i = 0; i < kMaxKeys && bound_keys().keys[i].type != 0; ++i) {
        const KeyField& key = bound_keys().keys[i];
        std::string k1 = key_bytes(first, key);
        std::string k2 = key_bytes(second, key);
        // Knows numeric keys and treats each other type as text, so it is valid only for tests
        // that draw '9' and 'C' keys.
        int r = key.type == '9' ? reference_numeric(k1.data(), k2.data())
                                : reference_text(k1.data(), k2.data(), key.length);
        // An answer equal to the key's order value puts the first record ahead. ABC against ABD
        // gives r = -1, which matches an ascending key and returns 1; on a descending key it
        // returns -1.
        if (r != 0) return r == key.order ? 1 : -1;
    }
    return 0;
}

std::string random_field(std::mt19937& random, bool numeric) {
    // Chosen to meet closely: one text is the start of another, one differs only in case, one is
    // empty, and one ends in a byte that ranks below the blank used as padding.
    static const char* kTexts[] = {"SMITH", "SMITHS", "smith", "", "A", "AB\x01", "Z9"};
    // Several texts share a value, such as "12", " 12.0" and "0012", or "1e2" and "100", while
    // "abc" and "-0" both read as zero. The remainders 9 and 7 below must follow the sizes of
    // these lists.
    static const char* kNumbers[] = {"12", " 12.0", "-3", "1e2", "100", "  7.25", "abc", "0012", "-0"};
    return numeric ? kNumbers[random() % 9] : kTexts[random() % 7];
}

TEST(CompareRecords, InlineKeysOnFixedAndVariableRecordsFollowTheRules) {
    std::mt19937 random(21);
    for (int round = 0; round < 3000; ++round) {
        // Together with the next line this goes through the four pairings of key type and record
        // kind in every four rounds.
        bool numeric = round % 2 == 1;
        bool fixed = round % 4 < 2;
        int record_length = fixed ? 3 + static_cast<int>(random() % 6) : 0;
        // A start of 0 to 2 lies inside even the shortest fixed record of 3 bytes, but with a
        // length of up to 9 the key often runs past the record's end.
        Key key{numeric ? '9' : 'C', static_cast<int16_t>(random() % 3),
                static_cast<uint8_t>(1 + random() % 9), random() % 2 ? kAscending : kDescending};
        set_keys(static_cast<int16_t>(record_length), {key});
        // Records side by side in one store, so that keys reach into their neighbours.
        std::vector<std::string> texts;
        for (int i = 0; i < 4; ++i) {
            // The filler before the key is the same in each record, so it cannot tell them apart;
            // the drawn field begins exactly at the key's start.
            std::string text = std::string(static_cast<size_t>(key.start), 'k') + random_field(random, numeric);
            // Cuts or pads to the fixed length. A cut number changes its value, which does no harm
            // since the expected order is worked out from the same cut text.
            if (fixed) text.resize(static_cast<size_t>(record_length), ' ');
            texts.push_back(text);
        }
        // Large enough for the longest case: four variable records of at most 8 bytes with 2 bytes
        // between them take 40.
        std::vector<char> store(64 + kRecordSlack, '\0');
        std::vector<const char*> records;
        size_t at = 0;
        for (const std::string& text : texts) {
            std::memcpy(store.data() + at, text.data(), text.size());
            records.push_back(store.data() + at);
            // Fixed records touch, so a key that runs over reads the next record unless it is
            // stopped. Variable records keep two NULs between them.
            at += fixed ? text.size() : text.size() + 2;
        }
        // Runs through all 16 ordered pairs, so both directions are checked and each record also
        // meets itself at the same address, where it must tie.
        for (size_t a = 0; a < records.size(); ++a) {
            for (size_t b = 0; b < records.size(); ++b) {
                // Worked out from the separate texts and not from the store, so bytes of a
                // neighbouring record cannot slip into the expected answer.
                int expected = reference_positioned(texts[a], texts[b]);
                ASSERT_EQ(compare_records(records[a], static_cast<int64_t>(texts[a].size()),
                                          records[b], static_cast<int64_t>(texts[b].size())),
                          expected)
                    << "round " << round << " key " << key.type << " at " << key.start << " length "
                    << int(key.length) << ": '" << texts[a] << "' against '" << texts[b] << "'";
            }
        }
    }
}

TEST(CompareRecords, DelimitedCharacterKeysFollowTheRules) {
    std::mt19937 random(22);
    // The quoted entries check that a comma inside quotes does not split and that the quotes do
    // not count: "ab" in quotes must tie with plain ab. The remainder 8 below must match the size
    // of this list.
    const char* fields[] = {"", "a", "ab", "abc", "abd", "'a,b'", "\"ab\"", "b"};
    for (int round = 0; round < 3000; ++round) {
        Key key{'C', static_cast<int16_t>(random() % 3), 255, random() % 2 ? kAscending : kDescending};
        set_keys(-1, {key});
        // This record has two fields and the next one three, so a key on field 2 finds it on one
        // side only. The swap in odd rounds moves the gap to the other side.
        std::string a = std::string(fields[random() % 8]) + "," + fields[random() % 8];
        std::string b = std::string(fields[random() % 8]) + "," + fields[random() % 8] + "," + fields[random() % 8];
        if (round % 2) std::swap(a, b);
        RecordPair pair(a, b);
        // The rule as written: the end of the shorter field takes part as a NUL, a tie puts
        // the longer field ahead, a missing field goes behind.
        auto field = [&](const std::string& record, int number, bool* present) {
            size_t at = 0;
            for (int k = 0; k < number; ++k) {
                size_t from = at;
                // The search for the comma starts from the closing quote. For field 1 of 'a,b',b
                // the quote closes at 4, the comma is found at 5 and the field starts at 6; a
                // search from 0 would stop at the comma inside.
                if (at < record.size() && (record[at] == '\'' || record[at] == '"')) {
                    from = record.find(record[at], at + 1);
                    if (from == std::string::npos) { *present = false; return std::string(); }
                }
                size_t comma = record.find(',', from);
                if (comma == std::string::npos) { *present = false; return std::string(); }
                at = comma + 1;
                // A comma at the very end of the record leaves an empty field that counts as
                // present, and the walk stops there even if more fields were to be skipped. The
                // record a, therefore has an empty field 2, as the row "empty last field present"
                // expects.
                if (at == record.size()) break;
            }
            *present = true;
            if (at < record.size() && (record[at] == '\'' || record[at] == '"')) {
                size_t close = record.find(record[at], at + 1);
                // Returns what stands between the quotes: opening at 0 and closing at 4 gives
                // three characters from 1. Without a closing quote the rest of the record is
                // taken.
                return record.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
            }
            size_t comma = record.find(',', at);
            return record.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        };
        bool has1;
        bool has2;
        std::string f1 = field(a, key.start, &has1);
        std::string f2 = field(b, key.start, &has2);
        // Missing fields are settled before the key's order is looked at, so a descending key does
        // not bring them to the front.
        int expected;
        if (!has1)
            expected = has2 ? -1 : 0;
        else if (!has2)
            expected = 1;
        else {
            // With unequal lengths one byte more than the shorter field is compared, its closing
            // NUL. For ab and abc that is 3 bytes: NUL against c gives -1, so ab goes ahead on an
            // ascending key.
            int c = f1.size() == f2.size() ? static_cast<int>(f1.size())
                                           : static_cast<int>(std::min(f1.size(), f2.size())) + 1;
            int r = reference_text(f1.c_str(), f2.c_str(), c);
            expected = r == 0 ? 0 : (r == key.order ? 1 : -1);
            // Unequal lengths can tie only when the fields hold a NUL themselves, and the texts
            // drawn here hold none. The line completes the rule for other data.
            if (expected == 0 && f1.size() != f2.size()) expected = f1.size() < f2.size() ? -1 : 1;
        }
        // Keeps the warnings about missing fields out of the test log; their wording is checked by
        // the table. Each capture has to be ended by the matching call below before another can
        // start.
        testing::internal::CaptureStdout();
        int result = pair.compare();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, expected) << "'" << a << "' against '" << b << "' on field " << key.start;
    }
}

// Keys that reach as far as the key dialog allows, on the last record of a store of exact size
// plus the slack: both keys lie past their records, read as NULs and tie, and nothing is
// written.
TEST(CompareRecords, KeysAtTheFarthestPositionReadNulsAndWriteNothing) {
    const int line = 10;
    for (char type : {'9', 'C', 'D', 'U', 'B', 'P'}) {
        // A record length of 0 makes the records variable, so their ends are given by the lengths
        // passed in and not by the keys.
        set_keys(0, {{type, 4095, 255, kAscending}});
        // Allocated at exactly two records and the slack, so a memory checker such as ASan reports
        // any access beyond it, and position 4095 is far beyond it.
        char* store = static_cast<char*>(std::malloc(2 * line + kRecordSlack));
        // The whole store is filled first and the records are then laid over its start, so the
        // order of the two calls matters. The slack keeps a digit that is not NUL, which makes a
        // NUL written there visible in the comparison below.
        std::memset(store, '7', 2 * line + kRecordSlack);
        std::memset(store, 'a', 2 * line);
        std::vector<char> before(store, store + 2 * line + kRecordSlack);
        // EXPECT and not ASSERT in both checks, since leaving the function here would skip the
        // free.
        EXPECT_EQ(compare_records(store, line, store + line, line), 0) << "type " << type;
        EXPECT_TRUE(std::memcmp(before.data(), store, before.size()) == 0) << "type " << type;
        std::free(store);
    }
}

}  // namespace
