// The in-memory sorts on many threads: the table and the progress lines of the sequential
// QuickSort and HeapSort, byte for byte, for the key types, with heavy ties and without.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "records/key_compare.h"
#include "sortphase/record_sort.h"
#include "tests/records/key_setup.h"

namespace {

using namespace std::string_literals;

using namespace key_setup;

// The method of the load being sorted, and the share of the input it covers in the progress.
SortMethod sort_method = SortMethod::kQuick;
constexpr int16_t kProgressBase = 5;
constexpr int16_t kProgressSpan = 90;

void describe(char method, int16_t record_length, const std::vector<Key>& keys) {
    set_keys(record_length, keys);
    sort_method = method == 'H' ? SortMethod::kHeap : SortMethod::kQuick;
}

// One load: the records in several text buffers allocated apart, each record followed by two
// line-end bytes as the reader leaves them (a NUL, then a LF), and the table, entry 0 unused.
struct Load {
    std::vector<std::vector<char>> buffers;
    std::vector<RecordEntry> table;

    Load(const std::vector<std::string>& records, int buffer_count) : table(records.size() + 1) {
        const size_t per_buffer = records.size() / static_cast<size_t>(buffer_count) + 1;
        buffers.resize(static_cast<size_t>(buffer_count));
        for (size_t b = 0; b < buffers.size(); ++b) {
            size_t bytes = 16;
            for (size_t r = b * per_buffer; r < std::min(records.size(), (b + 1) * per_buffer); ++r)
                bytes += records[r].size() + 2;
            buffers[b].assign(bytes, '\0');
        }
        for (size_t b = 0, r = 0; b < buffers.size(); ++b) {
            char* at = buffers[b].data();
            for (; r < std::min(records.size(), (b + 1) * per_buffer); ++r) {
                std::memcpy(at, records[r].data(), records[r].size());
                table[r + 1] = {at, static_cast<uint32_t>(records[r].size())};
                at[records[r].size() + 1] = '\n';
                at += records[r].size() + 2;
            }
        }
    }
    int64_t count() const { return static_cast<int64_t>(table.size()) - 1; }
    std::string output() const {
        std::string out;
        for (size_t i = 1; i < table.size(); ++i) {
            out.append(table[i].text, table[i].length);
            out += '\n';
        }
        return out;
    }
};

// The sorts of one thread as the program had them, with their progress lines: the QuickSort,
// which below its fourth level goes into the smaller part first and loops on the larger, and
// the HeapSort. The reference.
struct ReferenceSort {
    RecordEntry* table;
    int depth = 0;
    int step = 0;

    bool ahead(const RecordEntry& a, const RecordEntry& b) const {
        return compare_records(a.text, a.length, b.text, b.length) > 0;
    }
    void split(int64_t low, int64_t high, int64_t& i, int64_t& j) const {
        const RecordEntry pivot = table[(low + high) / 2];
        i = low;
        j = high;
        while (i <= j) {
            while (i < high && ahead(table[i], pivot)) ++i;
            while (j > low && ahead(pivot, table[j])) --j;
            if (i <= j) std::swap(table[i++], table[j--]);
        }
    }
    void deep(int64_t low, int64_t high) {
        while (low < high) {
            int64_t i;
            int64_t j;
            split(low, high, i, j);
            if (j - low < high - i) {
                if (low < j) deep(low, j);
                low = i;
            } else {
                if (i < high) deep(i, high);
                high = j;
            }
        }
    }
    void quick(int64_t low, int64_t high) {
        ++depth;
        if (depth > 4) {
            deep(low, high);
        } else {
            int64_t i;
            int64_t j;
            split(low, high, i, j);
            if (low < j) quick(low, j);
            if (i < high) quick(i, high);
        }
        const int d = --depth;
        if (high - low > 1000) {
            if (d == 1) {
                std::printf("\r%3d%%", kProgressBase + kProgressSpan / 2);
                step = 50;
            } else if (d == 2) {
                step += 25;
                std::printf("\r%3d%%", kProgressBase + step * kProgressSpan / 100);
            } else if (d == 3) {
                std::printf("\r%3d%%", kProgressBase + (step + 13) * kProgressSpan / 100);
            }
        }
    }
    void sift(int64_t k, int64_t m) {
        const RecordEntry saved = table[k];
        for (int64_t c = 2 * k; c <= m; k = c, c *= 2) {
            if (c < m && ahead(table[c], table[c + 1])) ++c;
            if (!ahead(saved, table[c])) break;
            table[k] = table[c];
        }
        table[k] = saved;
    }
    void heap(int64_t count) {
        for (int64_t k = count / 2; k >= 1; --k) sift(k, count);
        for (int64_t m = count; m > 1; --m) {
            std::swap(table[1], table[m]);
            sift(1, m - 1);
        }
    }
};

struct SortResult {
    std::string output;
    std::string progress;  // standard output while sorting
};

SortResult reference(const std::vector<std::string>& records, char method) {
    Load load(records, 1);
    ReferenceSort sort{load.table.data()};
    testing::internal::CaptureStdout();
    if (method == 'H') {
        sort.heap(load.count());
    } else if (load.count() > 0) {
        sort.quick(1, load.count());
    }
    return {load.output(), testing::internal::GetCapturedStdout()};
}

// threads: the ORDAX_THREADS value, or nullptr for the CPUs the process may use.
SortResult ours(const std::vector<std::string>& records, const char* threads) {
    if (threads != nullptr) {
        setenv("ORDAX_THREADS", threads, 1);
    } else {
        unsetenv("ORDAX_THREADS");
    }
    Load load(records, 5);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    sort_records(load.table.data(), load.count(), bound_order(), sort_method, kProgressBase,
                 kProgressSpan, console_reporter());
    SortResult result{load.output(), testing::internal::GetCapturedStdout()};
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    unsetenv("ORDAX_THREADS");
    return result;
}

template <typename T>
std::string bytes_of(T value) {
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

struct TypeCase {
    const char* name;
    int16_t record_length;  // 0 lines, -1 delimited
    std::vector<Key> keys;
    std::vector<std::string> values;  // the keys a record may start with: few, so many ties
    bool unique;  // records end with their index inside the key, so no two are equal
};
// Test lists and CTest logs show a row by its name.
void PrintTo(const TypeCase& row, std::ostream* out) { *out << row.name; }

// Records: a key value and the record's index; one in eight is the bare value, shorter than
// the key, so its key reads NULs past its end. Delimited records put the value in field 1.
std::vector<std::string> make_load(const TypeCase& c, int64_t count) {
    std::mt19937 random(1234);
    std::vector<std::string> records;
    for (int64_t r = 0; r < count; ++r) {
        const std::string& value = c.values[random() % c.values.size()];
        const std::string index = std::to_string(r);
        if (c.record_length == -1) {
            records.push_back(index + "," + value + "," + std::to_string(random() % 7));
        } else if (c.unique) {
            records.push_back(value + index);
        } else if (random() % 8 == 0) {
            records.push_back(value);
        } else {
            records.push_back(value + "|" + index);
        }
    }
    return records;
}

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const TypeCase kTypes[] = {
    {"Character", 0, {{'C', 0, 4, kAscending}}, {"AAAA", "AAAB", "AB\0A"s, "B", "\xff\xff", "AA"},
     false},
    {"CaseBlind", 0, {{'U', 0, 3, kDescending}}, {"abc", "ABC", "aBd", "[", "{", "ab"}, false},
    {"Numeric", 0, {{'9', 0, 5, kAscending}},
     {"   12", "12.00", " -3  ", "1e2  ", "abc  ", "-0   ", "99999", "1e999"}, false},
    {"Packed", 0, {{'P', 0, 2, kAscending}},
     {"\x01\x2c", "\x01\x2d", "\x00\x0c"s, "\x00\x0d"s, "\x00\x1a"s, "\x99\x9f"}, false},
    {"Integer", 0, {{'H', 0, 2, kDescending}},
     {bytes_of<int16_t>(-1), bytes_of<int16_t>(0), bytes_of<int16_t>(1),
      bytes_of<int16_t>(32767), bytes_of<int16_t>(-32768)},
     false},
    {"DoubleWithNan", 0, {{'D', 0, 8, kAscending}},
     {bytes_of(kNan), bytes_of(kInf), bytes_of(-kInf), bytes_of(0.0), bytes_of(-0.0),
      bytes_of(1.5), bytes_of(-2.0)},
     false},
    {"LongThenCharacter", 0, {{'L', 0, 4, kAscending}, {'C', 4, 2, kDescending}},
     {bytes_of<int32_t>(7) + "ab", bytes_of<int32_t>(7) + "ba", bytes_of<int32_t>(-7) + "ab"},
     false},
    {"Delimited", -1, {{'C', 1, 255, kAscending}, {'9', 2, 255, kDescending}},
     {"a", "ab", "b", "\"q,r\"", ""}, false},
    {"CharacterUnique", 0, {{'C', 0, 12, kAscending}}, {"k", "kk", "m"}, true},
};

class ParallelSort : public testing::TestWithParam<TypeCase> {};

// 60000 records make sixteen ranges below the first levels, more than there are threads.
constexpr int64_t kRecords = 60000;

TEST_P(ParallelSort, GivesTheSequentialTableAndProgress) {
    const TypeCase& c = GetParam();
    const std::vector<std::string> records = make_load(c, kRecords);
    for (char method : {'S', 'H'}) {
        describe(method, c.record_length, c.keys);
        const SortResult expected = reference(records, method);
        const SortResult one = ours(records, "1");
        const SortResult many = ours(records, nullptr);
        EXPECT_TRUE(one.output == expected.output) << "method " << method << ", one thread";
        EXPECT_TRUE(many.output == expected.output) << "method " << method << ", many threads";
        EXPECT_EQ(one.progress, expected.progress) << "method " << method;
        EXPECT_EQ(many.progress, expected.progress) << "method " << method;
    }
}

INSTANTIATE_TEST_SUITE_P(Types, ParallelSort, testing::ValuesIn(kTypes),
                         [](const testing::TestParamInfo<TypeCase>& info) {
                             return std::string(info.param.name);
                         });

// Method H on keys that are all different but for a few pairs: the parallel attempt finds the
// pairs and the load goes back to its input order for the HeapSort.
TEST(ParallelSort, HeapSortWithFewTiesKeepsItsOrder) {
    std::vector<int64_t> keys;
    for (int64_t r = 0; r < kRecords; ++r) keys.push_back(r * 7919 % kRecords);
    for (size_t r : {10, 2000, 40000}) keys[r] = keys[r + 1];
    std::vector<std::string> records;
    for (int64_t r = 0; r < kRecords; ++r) {
        char key[8];
        std::snprintf(key, sizeof key, "%06lld",
                      static_cast<long long>(keys[static_cast<size_t>(r)]));
        records.push_back(key + ("#" + std::to_string(r)));
    }
    describe('H', 0, {{'C', 0, 6, kAscending}});
    const SortResult expected = reference(records, 'H');
    EXPECT_TRUE(ours(records, nullptr).output == expected.output);
    EXPECT_TRUE(ours(records, "1").output == expected.output);
}

// Method H on heavy ties in loads of several conversion chunks (65536 entries each): the ranks
// of the key values are counted chunk by chunk, and a change of value may fall inside a chunk,
// at a chunk's first entry or nowhere near one. Each case gives how many records take each key
// value, in the order the values sort; the records are shuffled into the input.
TEST(ParallelSort, HeapSortOnRanksAcrossChunks) {
    struct RankCase {
        const char* name;
        std::vector<int64_t> per_value;
    };
    const RankCase cases[] = {
        {"three values", {70001, 90000, 40000}},
        {"a value ends where a chunk ends", {65536, 65536, 1000}},
        {"one record of its own between chunks", {65535, 1, 65537}},
        {"one value", {140000}},
    };
    for (const RankCase& c : cases) {
        std::vector<std::string> records;
        for (size_t v = 0; v < c.per_value.size(); ++v)
            for (int64_t r = 0; r < c.per_value[v]; ++r)
                records.push_back(std::string(1, static_cast<char>('A' + v)) + "|" +
                                  std::to_string(r));
        std::shuffle(records.begin(), records.end(), std::mt19937(99));
        describe('H', 0, {{'C', 0, 1, kAscending}});
        const SortResult expected = reference(records, 'H');
        EXPECT_TRUE(ours(records, nullptr).output == expected.output) << c.name;
    }
}

// Delimited records that lack a key's field: the warnings come once per record, in the order
// of the sequential sort's comparisons (a record compared with itself included: with first
// fields mostly of their own, that is where a pivot's missing second field shows first). Each
// run marks its records with its own first letter, as a warning is given once per record text.
TEST(ParallelSort, DelimitedWarningsComeAsInTheSequentialSort) {
    auto load_marked = [](char marker) {
        std::mt19937 random(77);
        std::vector<std::string> records;
        for (int r = 0; r < 20000; ++r) {
            std::string record = marker + std::to_string(r);
            const int shape = static_cast<int>(random() % 50);
            if (shape > 0) record += "," + std::to_string(random() % (shape < 25 ? 4 : 100000));
            if (shape > 1 && shape % 3 != 0) record += "," + std::to_string(random() % 5);
            records.push_back(record);
        }
        return records;
    };
    auto unmarked = [](std::string text, char marker) {
        for (char& c : text)
            if (c == marker) c = '?';
        return text;
    };
    for (char method : {'S', 'H'}) {
        describe(method, -1, {{'C', 1, 255, kAscending}, {'C', 2, 255, kDescending}});
        const char marks[] = {method == 'S' ? 'R' : 'K', method == 'S' ? 'T' : 'M',
                              method == 'S' ? 'U' : 'Q'};
        const SortResult expected = reference(load_marked(marks[0]), method);
        const SortResult many = ours(load_marked(marks[1]), nullptr);
        const SortResult one = ours(load_marked(marks[2]), "1");
        EXPECT_NE(expected.progress.find("Warning field 2"), std::string::npos);
        EXPECT_TRUE(unmarked(many.output, marks[1]) == unmarked(expected.output, marks[0]))
            << method;
        EXPECT_TRUE(unmarked(one.output, marks[2]) == unmarked(expected.output, marks[0]))
            << method;
        EXPECT_EQ(unmarked(many.progress, marks[1]), unmarked(expected.progress, marks[0]))
            << method;
        EXPECT_EQ(unmarked(one.progress, marks[2]), unmarked(expected.progress, marks[0]))
            << method;
    }
}

// Lines of 64 KiB or more do not fit a sort item: the load sorts on its table entries.
TEST(ParallelSort, LongLinesSortOnTheTable) {
    std::vector<std::string> records;
    for (int r = 0; r < 3000; ++r)
        records.push_back(std::to_string(r % 37) + "|" + std::to_string(r));
    records[5] = std::string(70000, 'q');
    for (char method : {'S', 'H'}) {
        describe(method, 0, {{'C', 0, 2, kAscending}});
        const SortResult expected = reference(records, method);
        EXPECT_TRUE(ours(records, nullptr).output == expected.output) << method;
    }
}

}  // namespace
