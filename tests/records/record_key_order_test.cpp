// The order of records on field keys and typed keys in the order given, its last resort, CSV
// field keys, and key prefixes that agree with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "records/record_key_order.h"

namespace {

// The tests build their orders on this one, so the locale is pinned to C: the expected results
// then rest on byte order and not on the locale of the machine that runs them.
LineOrder c_order() {
    LineOrder order;
    order.locale = LineLocale::c_locale();
    return order;
}

// Fields count from 0 here, so field_key(1, 1) is the second field alone, and an end_field of
// kLineEnd runs the key to the end of the record. The character positions keep their defaults, so
// the key takes whole fields.
RecordKey field_key(int64_t start_field, int64_t end_field,
                    LineKeyOrder kind = LineKeyOrder::kText, bool reverse = false) {
    RecordKey key;
    key.field.start_field = start_field;
    key.field.end_field = end_field;
    key.field.order = kind;
    key.field.reverse = reverse;
    return key;
}

// Sets typed, so the key is described by at and not by field. start is a byte offset from 0:
// (kText, 0, 1) is the first byte of the record.
RecordKey typed_key(TypedKeyType type, int64_t start, int64_t length, bool reverse = false) {
    RecordKey key;
    key.typed = true;
    key.at.type = type;
    key.at.start = start;
    key.at.length = length;
    key.at.reverse = reverse;
    return key;
}

// The sort must be stable: where the keys tie and no last resort decides, the cases expect the
// input order back, as in NoLastResortKeepsInputOrder, where a9 stays ahead of a1.
std::vector<std::string> sorted(const RecordKeyOrder& order, std::vector<std::string> records) {
    std::stable_sort(records.begin(), records.end(), [&](const std::string& a, const std::string& b) {
        return order.compare_records(a.data(), static_cast<int64_t>(a.size()), b.data(),
                                     static_cast<int64_t>(b.size())) < 0;
    });
    return records;
}

struct OrderCase {
    const char* name;
    std::vector<RecordKey> keys;
    bool last_resort;
    bool csv;
    std::vector<std::string> input;
    std::vector<std::string> expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in OrderCase's namespace.
// Without it a failing case would not be shown by its name.
void PrintTo(const OrderCase& row, std::ostream* out) { *out << row.name; }

// Some rows turn on a detail of the input. "1,000" sorts ahead of 3 because the number stops at
// the comma and counts as 1. "ab" reads as ab and a NUL in a three-byte key, so it goes ahead of
// ab\x01. The quoted field "a""" has the value a" and follows both spellings of a, which tie and
// keep their input order.
const OrderCase kOrderCases[] = {
    {"TypedThenField",
     {typed_key(TypedKeyType::kText, 0, 1), field_key(1, 1, LineKeyOrder::kNumeric, true)},
     true, false,
     {"a 1", "b 3", "a 10", "a 2"},
     {"a 10", "a 2", "a 1", "b 3"}},
    {"FieldThenTyped",
     {field_key(1, 1), typed_key(TypedKeyType::kText, 0, 1, true)},
     true, false,
     {"a x", "b x", "c w"},
     {"c w", "b x", "a x"}},
    {"LastResortDecidesTies",
     {typed_key(TypedKeyType::kText, 0, 1)},
     true, false,
     {"b2", "a9", "a1", "b1"},
     {"a1", "a9", "b1", "b2"}},
    {"NoLastResortKeepsInputOrder",
     {typed_key(TypedKeyType::kText, 0, 1)},
     false, false,
     {"b2", "a9", "a1", "b1"},
     {"a9", "a1", "b2", "b1"}},
    {"ShortLinesReadNulsPastTheirEnd",
     {typed_key(TypedKeyType::kBytes, 0, 3)},
     false, false,
     {"abc", "ab", "a", "ab\x01"},
     {"a", "ab", "ab\x01", "abc"}},
    {"CsvFieldByValue",
     {field_key(1, 1, LineKeyOrder::kNumeric)},
     true, true,
     {"x,\"1,000\"", "y,20", "z,\"3\""},
     {"x,\"1,000\"", "z,\"3\"", "y,20"}},
    {"CsvQuotedAndPlainAlike",
     {field_key(0, 0)},
     false, true,
     {"\"b\",1", "a,2", "\"a\",3", "\"a\"\"\",4"},
     {"a,2", "\"a\",3", "\"a\"\"\",4", "\"b\",1"}},
    {"CsvMissingFieldIsEmpty",
     {field_key(2, 2)},
     false, true,
     {"a,b,c", "a,b", "a,b,"},
     {"a,b", "a,b,", "a,b,c"}},
};

// The fixture holds no state. The plain TESTs below share its name but do not use it; the
// instantiated cases run under the prefix Keys/.
class RecordKeyOrders : public testing::TestWithParam<OrderCase> {};

TEST_P(RecordKeyOrders, SortAsTheKeysSayInTheirOrder) {
    const OrderCase& c = GetParam();
    LineOrder shared = c_order();
    shared.last_resort = c.last_resort;
    std::optional<CsvFormat> csv;
    if (c.csv) csv = CsvFormat{};
    RecordKeyOrder order(shared, c.keys, csv, false);
    EXPECT_EQ(sorted(order, c.input), c.expected);
}

// The row's name becomes part of the test's name, so each must be unique and made of letters,
// digits and underscores, with no spaces.
INSTANTIATE_TEST_SUITE_P(Keys, RecordKeyOrders, testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecordKeyOrders, NoKeysCompareWholeRecordsReversedByTheGlobalR) {
    LineOrder shared = c_order();
    shared.reverse = true;
    RecordKeyOrder order(shared, {}, std::nullopt, false);
    // compare_records is negative when its first record goes ahead, while compare gives -1 when
    // its second does. A caller that swaps one for the other must flip the sign.
    EXPECT_EQ(sorted(order, {"a", "c", "b"}), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(order.compare("a", 1, "b", 1), -1);  // the engine's sign: b goes ahead
}

// Starts count from 0, so -k2.2 is field 1, character 1. end_char is instead the number of
// characters taken from the end field, with 0 for all of it: -k2.2,3.2 ends at field 2, character
// 2, and takes pq from pqr.
struct CsvKeyCase {
    const char* record;
    int64_t start_field;
    int64_t start_char;
    int64_t end_field;
    int64_t end_char;
    bool start_blanks;
    const char* expected;
};

// -kF.C,F.C as on the command line, counted from 1.
const CsvKeyCase kCsvKeyCases[] = {
    {"a,\"b,c\",d", 1, 0, 1, 0, false, "b,c"},        // -k2,2
    {"a,\"b,c\",d", 1, 0, kLineEnd, 0, false, "b,c,d"},  // -k2: the values joined
    {"a,\"b\"\"c\",d", 1, 1, 1, 0, false, "\"c"},     // -k2.2,2
    {"a,\"xyz\",\"pqr\"", 1, 1, 2, 2, false, "yz,pq"},  // -k2.2,3.2
    {"a,  b", 1, 0, 1, 0, true, "b"},                 // -k2b,2
    {"a,b", 4, 0, 4, 0, false, ""},                   // past the last field
    {"a,b,c", 2, 0, 1, 0, false, ""},                 // -k3,2 ends before it begins
    {"a,\"b\"\r", 1, 0, 1, 0, false, "b"},            // a final CR is no field's
    {"a,\"b\nc\"", 1, 0, 1, 2, false, "b\n"},         // -k2,2.2 in a quoted line end
};

TEST(RecordKeyOrders, CsvKeysAreFieldValues) {
    const LineOrder order = c_order();
    const CsvFormat format;
    for (const CsvKeyCase& c : kCsvKeyCases) {
        LineKey key;
        key.start_field = c.start_field;
        key.start_char = c.start_char;
        key.end_field = c.end_field;
        key.end_char = c.end_char;
        key.skip_start_blanks = c.start_blanks;
        std::string record = c.record;
        // Joined or unescaped values, such as b,c,d from a,"b,c",d, are no single run of the
        // record's bytes, so the span cannot always point into the record. Both record and scratch
        // must outlive the reading of span.
        std::string scratch;
        KeySpan span = find_csv_key(format, order, key, record.data(), record.size(), scratch);
        EXPECT_EQ(std::string(span.begin, span.end), c.expected) << c.record;
    }
}

// Random records of a few shapes: prefixes must never contradict compare.
std::string random_record(std::mt19937& random, bool csv) {
    static const char* const kWords[] = {"", "a", "ab", "b", "-3", "10", "9.5", "x\"y", "a,b",
                                        " 7", "Z", "zz", "1e3"};
    std::string record;
    const int fields = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < fields; ++i) {
        if (i > 0) record += csv ? ',' : ' ';
        std::string word = kWords[random() % std::size(kWords)];
        // A CSV word with a comma or quote has to be quoted to stay one field; a third of the
        // others are quoted too, so equal values turn up in both spellings. Quotes inside are
        // doubled: x"y becomes "x""y".
        if (csv && (random() % 3 == 0 || word.find_first_of(",\"") != std::string::npos)) {
            std::string quoted = "\"";
            for (char c : word) {
                if (c == '"') quoted += '"';
                quoted += c;
            }
            word = quoted + "\"";
        }
        record += word;
    }
    // Up to five bytes of any value, NULs, quotes and line ends among them, follow the last field,
    // so keys also meet binary data and unbalanced quotes.
    const int tail = static_cast<int>(random() % 6);
    for (int i = 0; i < tail; ++i) record.push_back(static_cast<char>(random() % 256));
    return record;
}

TEST(RecordKeyOrders, PrefixesAgreeWithCompare) {
    struct Config {
        const char* name;
        std::vector<RecordKey> keys;
        bool csv;
    };
    const Config configs[] = {
        {"none", {}, false},
        {"int32", {typed_key(TypedKeyType::kInt32, 1, 4)}, false},
        {"packed reversed", {typed_key(TypedKeyType::kPacked, 0, 3, true)}, false},
        {"decimal then text",
         {typed_key(TypedKeyType::kDecimal, 0, 4), typed_key(TypedKeyType::kText, 4, 3)}, false},
        {"f64", {typed_key(TypedKeyType::kFloat64, 0, 8)}, false},
        {"field text", {field_key(1, 1)}, false},
        {"field numeric", {field_key(0, 0, LineKeyOrder::kNumeric)}, false},
        {"csv text", {field_key(1, 1)}, true},
        {"csv numeric reversed", {field_key(0, 0, LineKeyOrder::kNumeric, true)}, true},
        {"csv to the end", {field_key(1, kLineEnd)}, true},
    };
    // The fixed seed gives the same records on every run. The configs draw from one generator in
    // turn, so adding or moving one changes the records of those after it.
    std::mt19937 random(25);
    for (const Config& config : configs) {
        LineOrder shared = c_order();
        std::optional<CsvFormat> csv;
        if (config.csv) csv = CsvFormat{};
        RecordKeyOrder order(shared, config.keys, csv, false);
        ASSERT_TRUE(order.has_prefix()) << config.name;
        std::vector<std::string> records;
        for (int i = 0; i < 300; ++i) records.push_back(random_record(random, config.csv));
        // Every record meets every other in both orders, and itself: 90,000 pairs for each config.
        for (const std::string& a : records)
            for (const std::string& b : records) {
                const int64_t al = static_cast<int64_t>(a.size());
                const int64_t bl = static_cast<int64_t>(b.size());
                const int by_prefix = prefix_order(order.prefix(a.data(), al),
                                                   order.prefix(b.data(), bl));
                // Prefixes that tie settle nothing, since compare may still tell the records
                // apart. When they differ, the result must equal compare's exactly, in compare's
                // sign and not that of compare_records.
                if (by_prefix != 0) {
                    ASSERT_EQ(by_prefix, order.compare(a.data(), al, b.data(), bl))
                        << config.name << ": " << testing::PrintToString(a) << " vs "
                        << testing::PrintToString(b);
                }
            }
    }
}

}  // namespace
