// Every key type of --key-at against ORDAXOS2 on the same job: generated fixed records (and
// lines) with many equal keys, sorted by both programs. ORDAXOS2 leaves equal keys in its
// QuickSort's order and ordax in the last resort's (or, with -s, in input order), so the two
// are compared on what they must share: at every place keys that the type calls equal, and the
// same records. Each ordax output is also checked exactly against a model of its own: a stable
// sort on the key's value as the test computes it (then on the whole record without -s).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using test_support::binary_path;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

// Order of two key byte strings as the type means it: -1, 0, +1.
using KeyModel = std::function<int(const std::string&, const std::string&)>;

// Takes long double so that one helper serves memcmp results, integer differences and decimal
// values. A NaN difference would come out as 0, that is as equal, which is one reason float_model
// compares its values directly instead of subtracting them.
int sign(long double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// Compares the bytes before each key's first NUL, so two keys that differ only behind a NUL are
// equal. Folding goes to lower case, and that matters for the characters between Z and a: "[[["
// and "_ab" come before "abc" and "ZZZ", where folding to upper case would put them after.
int text_model(const std::string& a, const std::string& b, bool fold) {
    auto cut = [&](std::string s) {
        // Without a NUL, find gives npos and substr keeps the whole key.
        s = s.substr(0, s.find('\0'));
        if (fold)
            for (char& c : s)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    const std::string x = cut(a);
    const std::string y = cut(b);
    // memcmp compares unsigned bytes, so a key starting with 0xE9 comes after "zzzz" even where
    // char is signed. If the common part is equal the shorter key comes first: "ab" before "ab  ".
    const int r = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
    if (r != 0) return r < 0 ? -1 : 1;
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

// Reads the first sizeof(T) bytes in the machine's own byte order, the inverse of le16, le32, f32
// and f64. The string must hold at least that many. The copy avoids reading a T through a pointer
// that may not be aligned for it.
template <typename T>
T value_of(const std::string& bytes) {
    T value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

// IEEE values: NaN above every number, -0 equal to +0.
template <typename T>
int float_model(const std::string& a, const std::string& b) {
    const T x = value_of<T>(a);
    const T y = value_of<T>(b);
    // The two flags subtract as integers: NaN against a number gives 1, a number against NaN gives
    // -1, and two NaNs give 0 whatever their sign or payload. Without this step NaN would compare
    // equal to every number, and the model's sort would have no consistent order.
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) - std::isnan(y);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Each byte holds two decimal digits, except the last, whose low half is the sign: D is minus and
// any other value plus. The bytes 00 12 3C give the digits 0 0 1 2 3, so 123; 00 12 3F is 123 too
// and 00 12 3D is -123. 00 00 0D is minus zero, equal to 00 00 0C. The key must not be empty.
long double packed_value(const std::string& bytes) {
    long double value = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        value = value * 10 + (c >> 4);
        // The last byte's low half is skipped here because it is the sign, not a digit.
        if (i + 1 < bytes.size()) value = value * 10 + (c & 0x0F);
    }
    return (static_cast<unsigned char>(bytes.back()) & 0x0F) == 0x0D ? -value : value;
}

bool logical_value(const std::string& bytes) {
    // strchr also finds the string's terminating NUL, so a NUL key byte would count as true
    // without the second test. Everything outside the five characters is false, so "N", "0", " "
    // and "?" are all equal keys.
    return std::strchr("YyTt1", bytes[0]) != nullptr && bytes[0] != '\0';
}

// These four return the value's bytes as they lie in memory, which is how the records carry binary
// keys.
std::string le16(int16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }
std::string le32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string f32(float v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string f64(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

// One row describes a type to both programs and to the model. The three must mean the same order,
// because each output is judged by the model alone.
struct KeyType {
    const char* name;
    const char* ordax_type;    // --key-at's TYPE
    const char* ordaxos2_type; // ORDAXOS2's letter
    // Given to both programs as the key's length and used by key_of to cut the key out of a
    // record.
    int length;
    std::vector<std::string> values;  // key bytes, several spelling one value where the type can
    KeyModel model;
};
// Makes gtest print a row by its name when it shows the test's parameter.
void PrintTo(const KeyType& row, std::ostream* out) { *out << row.name; }

// The NaNs are kept out of key_types, because ORDAXOS2 gives them no fixed place; only the NaN
// test adds them to the pools.
const float kFloatNan = std::numeric_limits<float>::quiet_NaN();
const double kNan = std::numeric_limits<double>::quiet_NaN();

std::vector<KeyType> key_types() {
    return {
        {"Text", "text", "C", 4, {"abcd", "abce", "ABCD", "ab\0x", "ab\0y", "ab  ", "\xE9xyz", "zzzz"},
         [](auto& a, auto& b) { return text_model(a, b, false); }},
        {"Fold", "fold", "U", 3, {"abc", "ABC", "aBd", "[[[", "_ab", "ab\0", "ZZZ"},
         [](auto& a, auto& b) { return text_model(a, b, true); }},
        {"Bytes", "bytes", "B", 3, {std::string("\0\0\1", 3), std::string("\0\1\0", 3), "\xFF\0a",
                                    "abc", "abd", std::string("ab\0", 3)},
         [](auto& a, auto& b) { return sign(std::memcmp(a.data(), b.data(), 3)); }},
        {"I16", "i16", "I", 2, {le16(-1), le16(1), le16(0), le16(-32768), le16(32767), le16(256)},
         [](auto& a, auto& b) { return sign(value_of<int16_t>(a) - value_of<int16_t>(b)); }},
        {"I32", "i32", "L", 4,
         {le32(-1), le32(1), le32(0), le32(INT32_MIN), le32(INT32_MAX), le32(65536), le32(-65536)},
         [](auto& a, auto& b) {
             // Widened before subtracting: INT32_MIN - INT32_MAX does not fit in 32 bits. The
             // 16-bit type needs no such step, as its operands are promoted to int.
             return sign(static_cast<long double>(value_of<int32_t>(a)) - value_of<int32_t>(b));
         }},
        {"F32", "f32", "F", 4,
         {f32(-1.5f), f32(0.0f), f32(-0.0f), f32(1e30f), f32(-1e-30f), f32(2.0f),
          f32(std::numeric_limits<float>::denorm_min())},
         float_model<float>},
        {"F64", "f64", "D", 8,
         {f64(-1.5), f64(0.0), f64(-0.0), f64(1e300), f64(-1e-300), f64(2.0),
          f64(std::numeric_limits<double>::denorm_min()), f64(-1e-320)},
         float_model<double>},
        {"Decimal", "decimal", "N", 6, {"  12.5", "12.500", "-3    ", "abc   ", "1e3   ", "   999",
                                        "-0    ", "0     ", "  -1.5"},
         [](auto& a, auto& b) {
             // strtold skips leading blanks and stops at the first character that cannot belong to
             // the number. So "  12.5" equals "12.500", "1e3   " is 1000 and comes after "   999",
             // and "abc   ", having no number, is 0 like "-0    " and "0     ".
             return sign(std::strtold(a.c_str(), nullptr) - std::strtold(b.c_str(), nullptr));
         }},
        {"Packed", "packed", "P", 3, {std::string("\x00\x12\x3C", 3), std::string("\x00\x12\x3F", 3),
                                      std::string("\x00\x12\x3D", 3), std::string("\x00\x00\x0D", 3),
                                      std::string("\x00\x00\x0C", 3), std::string("\x99\x99\x9D", 3),
                                      std::string("\x99\x99\x9C", 3), std::string("\x01\x00\x0F", 3)},
         [](auto& a, auto& b) { return sign(packed_value(a) - packed_value(b)); }},
        {"Logical", "logical", "T", 1, {"Y", "y", "T", "t", "1", "N", "F", "0", " ", "?"},
         [](auto& a, auto& b) { return logical_value(a) - logical_value(b); }},
    };
}

// Counted from 0; both programs count positions from 1 and are given kKeyStart + 1, which is 5.
constexpr int kKeyStart = 4;  // bytes before the key in each record
// Leaves room for the 4 letters, the longest key (8 bytes) and the longest record number (4
// digits, 2999): 16 of 24 bytes. So the resize in make_records only pads and never cuts a number
// off.
constexpr int kRecordSize = 24;
constexpr int kRecords = 3000;

// Fixed records: 4 letters, the key, the record's number, filler; the key value drawn from a
// small pool, so that equal keys abound.
std::vector<std::string> make_records(const KeyType& type, uint32_t seed) {
    // The same seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 random(seed);
    std::vector<std::string> records;
    for (int i = 0; i < kRecords; ++i) {
        std::string record;
        // Random letters before the key make the whole-record order differ from the input order
        // among equal keys, which is what tells a run with -s from one without.
        for (int c = 0; c < kKeyStart; ++c) record += static_cast<char>('a' + random() % 3);
        record += type.values[random() % type.values.size()];
        // The number sets records apart that are otherwise alike, so one lost or written twice
        // shows up.
        record += std::to_string(i);
        record.resize(kRecordSize, '.');
        records.push_back(record);
    }
    return records;
}

std::vector<std::string> cut(const std::string& bytes) {
    std::vector<std::string> records;
    // A tail shorter than a record yields nothing, so an output that was cut short fails the
    // callers' size checks.
    for (size_t at = 0; at + kRecordSize <= bytes.size(); at += kRecordSize)
        records.push_back(bytes.substr(at, kRecordSize));
    return records;
}

std::string key_of(const KeyType& type, const std::string& record) {
    return record.substr(kKeyStart, static_cast<size_t>(type.length));
}

std::string joined(const std::vector<std::string>& records) {
    std::string bytes;
    for (const std::string& r : records) bytes += r;
    return bytes;
}

// ORDAXOS2's sort of the records on the key at the same place.
std::vector<std::string> ordaxos2_sort(const KeyType& type, const std::vector<std::string>& input,
                                       bool descending) {
    TempDir dir;
    write_file(dir.file("IN.DAT"), joined(input));
    auto result = run_program({binary_path("ORDAXOS2"), "-Q", "S", "C", "C", "IN.DAT", "OUT.DAT",
                               "F", std::to_string(kRecordSize), std::to_string(kKeyStart + 1),
                               std::to_string(type.length), type.ordaxos2_type,
                               descending ? "D" : "A", "0"},
                              "", dir.path());
    // An ASSERT cannot be used in a function that returns a value, so a failed run is reported
    // here and the test goes on with whatever output there is.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return cut(read_file(dir.file("OUT.DAT")));
}

std::vector<std::string> ordax_sort(const KeyType& type, const std::vector<std::string>& input,
                                    bool descending, bool stable) {
    TempDir dir;
    write_file(dir.file("in.dat"), joined(input));
    // For the I32 row descending this is "5,4,i32,r". The r belongs to the key alone, which is why
    // model_sort does not reverse the whole-record comparison.
    std::string key = std::to_string(kKeyStart + 1) + "," + std::to_string(type.length) + "," +
                      type.ordax_type + (descending ? ",r" : "");
    std::vector<std::string> argv = {binary_path("ordax"), "--record-size=" + std::to_string(kRecordSize),
                                     "--key-at=" + key, "-o", "out.dat", "in.dat"};
    if (stable) argv.push_back("-s");
    auto result = run_program(argv, "", dir.path());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return cut(read_file(dir.file("out.dat")));
}

// The model: a stable sort on the key's value, then on the whole record unless stable.
std::vector<std::string> model_sort(const KeyType& type, std::vector<std::string> records,
                                    bool descending, bool stable) {
    std::stable_sort(records.begin(), records.end(), [&](const std::string& a, const std::string& b) {
        // Only the key's result is negated. Among equal keys the whole record still ascends in a
        // descending sort, and with -s the comparison says neither is less, so stable_sort keeps
        // the input order.
        int r = type.model(key_of(type, a), key_of(type, b));
        if (descending) r = -r;
        if (r != 0) return r < 0;
        return !stable && a < b;
    });
    return records;
}

class KeyTypes : public testing::TestWithParam<KeyType> {};

TEST_P(KeyTypes, OrderAsOrdaxos2AndAsTheModel) {
    const KeyType& type = GetParam();
    for (bool descending : {false, true}) {
        const std::vector<std::string> input = make_records(type, descending ? 7 : 3);
        // Run once per direction, since -s is ordax's option and changes nothing in this result.
        const std::vector<std::string> theirs = ordaxos2_sort(type, input, descending);
        std::vector<std::string> same_records = input;
        std::sort(same_records.begin(), same_records.end());
        for (bool stable : {false, true}) {
            const std::vector<std::string> ours = ordax_sort(type, input, descending, stable);
            const std::string what = std::string(descending ? "descending" : "ascending") +
                                     (stable ? ", -s" : "");
            // The sizes are checked first because the loop below indexes both results by the same
            // number.
            ASSERT_EQ(ours.size(), input.size()) << what;
            ASSERT_EQ(theirs.size(), input.size()) << what;
            // Keys are compared by the model, not by their bytes: ORDAXOS2 may have -0.0 where
            // ordax has 0.0, and both are right.
            for (size_t i = 0; i < ours.size(); ++i)
                ASSERT_EQ(type.model(key_of(type, ours[i]), key_of(type, theirs[i])), 0)
                    << what << ": the keys at record " << i << " differ: "
                    << testing::PrintToString(key_of(type, ours[i])) << " and ORDAXOS2's "
                    << testing::PrintToString(key_of(type, theirs[i]));
            std::vector<std::string> sorted_ours = ours;
            std::sort(sorted_ours.begin(), sorted_ours.end());
            EXPECT_EQ(sorted_ours, same_records) << what << ": not the same records";
            EXPECT_EQ(ours, model_sort(type, input, descending, stable)) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryType, KeyTypes, testing::ValuesIn(key_types()),
                         [](const auto& info) { return std::string(info.param.name); });

// NaN and infinities: ORDAXOS2's comparison answers +1 both ways for a NaN and for two
// infinities of one sign (the pivot against itself too), so they have no fixed place there and
// the records around them can come out of order. ordax orders infinities as numbers and puts
// every NaN after every number (before them with r). Without them both agree.
TEST(KeyTypes, NanHasAPlaceOfItsOwn) {
    // Taken by value, as the pool of values is extended below.
    for (KeyType type : key_types()) {
        if (type.name != std::string("F32") && type.name != std::string("F64")) continue;
        const bool single = type.length == 4;
        // Both signs of NaN are added, so the test also shows that a NaN's sign does not move it.
        // Widening to double for F64 keeps NaNs and infinities what they are.
        for (float v : {kFloatNan, -kFloatNan, std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()})
            type.values.push_back(single ? f32(v) : f64(static_cast<double>(v)));
        for (bool descending : {false, true}) {
            const std::vector<std::string> input = make_records(type, 11);
            const std::vector<std::string> ours = ordax_sort(type, input, descending, false);
            EXPECT_EQ(ours, model_sort(type, input, descending, false)) << type.name;
            auto is_nan = [&](const std::string& record) {
                const std::string key = key_of(type, record);
                return single ? std::isnan(value_of<float>(key)) : std::isnan(value_of<double>(key));
            };
            auto is_finite = [&](const std::string& record) {
                const std::string key = key_of(type, record);
                return single ? std::isfinite(value_of<float>(key))
                              : std::isfinite(value_of<double>(key));
            };
            const auto nans = std::count_if(ours.begin(), ours.end(), is_nan);
            // With no NaN in the input the checks below would look at an empty range and pass
            // without testing anything.
            ASSERT_GT(nans, 0) << type.name;
            if (descending)
                EXPECT_TRUE(std::all_of(ours.begin(), ours.begin() + nans, is_nan)) << type.name;
            else
                EXPECT_TRUE(std::all_of(ours.end() - nans, ours.end(), is_nan)) << type.name;
            // ORDAXOS2 sorts the finite records only, while ordax's are picked out of its full
            // result. Taking records out of a sorted sequence leaves the rest in order, so the two
            // can still be compared place by place.
            std::vector<std::string> numbers;
            std::copy_if(input.begin(), input.end(), std::back_inserter(numbers), is_finite);
            const std::vector<std::string> theirs = ordaxos2_sort(type, numbers, descending);
            std::vector<std::string> ours_numbers;
            std::copy_if(ours.begin(), ours.end(), std::back_inserter(ours_numbers), is_finite);
            ASSERT_EQ(theirs.size(), ours_numbers.size());
            for (size_t i = 0; i < theirs.size(); ++i)
                ASSERT_EQ(type.model(key_of(type, theirs[i]), key_of(type, ours_numbers[i])), 0)
                    << type.name << " record " << i;
        }
    }
}

// --key-at on lines: bytes past a line's end read as NUL, as ORDAXOS2 reads them in its
// variable-length records.
TEST(KeyTypes, KeysAtPositionsOfLinesReadNulsPastTheirEnd) {
    std::mt19937 random(5);
    std::string lines;
    for (int i = 0; i < 2000; ++i) {
        std::string line;
        // Lengths run from 0 to 8, so many lines end before or inside the key's range.
        const int length = static_cast<int>(random() % 9);
        for (int c = 0; c < length; ++c) line += static_cast<char>('a' + random() % 3);
        lines += line + "\n";
    }
    struct Row {
        const char* ordax;
        std::vector<std::string> ordaxos2;
    };
    // Each row gives one key twice: in ordax's form, and as ORDAXOS2's position, length, type and
    // direction. The two must be changed together, and position and length must stay single
    // digits, because the check below reads them from fixed places in the text.
    for (const Row& row : {Row{"3,4,bytes", {"3", "4", "B", "A"}},
                           Row{"2,3,text,r", {"2", "3", "C", "D"}},
                           Row{"1,2,i16", {"1", "2", "I", "A"}}}) {
        TempDir dir;
        write_file(dir.file("IN.TXT"), lines);
        std::vector<std::string> argv = {binary_path("ORDAXOS2"), "-Q", "S", "C", "C",
                                         "IN.TXT", "OUT.TXT", "V"};
        argv.insert(argv.end(), row.ordaxos2.begin(), row.ordaxos2.end());
        argv.push_back("0");
        auto theirs = run_program(argv, "", dir.path());
        ASSERT_EQ(theirs.exit_code, 0) << theirs.err;
        auto ours = run_program({binary_path("ordax"), std::string("--key-at=") + row.ordax, "-s",
                                 "IN.TXT"},
                                "", dir.path());
        ASSERT_EQ(ours.exit_code, 0) << ours.err;
        // Both keep no order among equal keys but their own; the keys must agree line by line.
        std::vector<std::string> a;
        std::vector<std::string> b;
        // Newlines are not kept, and an empty line becomes an empty string, so the line counts can
        // be compared.
        auto split = [](const std::string& text, std::vector<std::string>& out) {
            size_t at = 0;
            while (at < text.size()) {
                size_t end = text.find('\n', at);
                out.push_back(text.substr(at, end - at));
                at = end + 1;
            }
        };
        split(ours.out, a);
        split(read_file(dir.file("OUT.TXT")), b);
        ASSERT_EQ(a.size(), b.size()) << row.ordax;
        // Turns the position into an offset from 0: "3,4,bytes" gives start 2 and length 4.
        const int start = row.ordax[0] - '1';
        const int length = row.ordax[2] - '0';
        auto key = [&](const std::string& line) {
            // A line that ends at or before the key's start has an empty key, which also keeps
            // substr from being asked for a place past the end.
            std::string k = line.size() > static_cast<size_t>(start) ? line.substr(static_cast<size_t>(start)) : "";
            // Cuts a longer rest and fills a shorter one with NULs. For start 2 and length 4,
            // "abcde" gives "cde" and one NUL, and "ab" gives four NULs.
            k.resize(static_cast<size_t>(length), '\0');
            return k;
        };
        // Comparing bytes is enough here, without a model: the lines hold only the letters a to c,
        // so keys equal under any of the three types are equal byte for byte once padded.
        for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(key(a[i]), key(b[i])) << row.ordax << " line " << i;
    }
}

}  // namespace
