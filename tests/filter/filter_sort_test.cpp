// The filter's comparison and heap sort against a plain model: the same order, ties included.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "filter/filter_input.h"
#include "filter/filter_sort.h"
#include "filter/filter_state.h"
#include "platform/file_io.h"
#include "tests/filter/key_model.h"
#include "tests/support/test_support.h"

namespace {

using filter_test::model_compare;
using filter_test::ModelKey;

// Loads lines into the filter's record table through its own reader, with the given slots.
class LoadedLines {
public:
    LoadedLines(const std::vector<std::string>& lines, const std::vector<FilterKey>& slots) {
        for (FilterKey& slot : filter_keys) slot = FilterKey{0, 0, 0};
        for (size_t i = 0; i < slots.size(); ++i) filter_keys[i] = slots[i];
        key_count = static_cast<int32_t>(slots.size());
        std::string text = filter_test::join_lines(lines);
        test_support::write_file(dir_.file("in.txt"), text);
        input_handle = platform_open_read(dir_.file("in.txt").c_str());
        input_size = static_cast<int64_t>(text.size());
        allocate_buffers(input_size);
        EXPECT_EQ(read_lines(), ReadResult::complete);
        int64_t offset = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            index_of_offset_[offset] = static_cast<int>(i);
            offset += static_cast<int64_t>(lines[i].size()) + 2;
        }
    }
    ~LoadedLines() {
        platform_close(input_handle);
        input_handle = 0;
        release_buffers();
    }
    // Input index of the line at table entry i.
    int index_at(int64_t i) { return index_of_offset_.at(record_table[i].record - input_buffer); }

private:
    test_support::TempDir dir_;
    std::map<int64_t, int> index_of_offset_;
};

// The heap sort as first described: sift down top-down, two comparisons a level.
void reference_heap_sort(std::vector<int>& table, const std::vector<std::string>& lines,
                         const std::vector<ModelKey>& keys) {
    auto compare = [&](int a, int b) { return model_compare(lines[a], lines[b], keys); };
    auto sift = [&](int64_t k, int64_t n) {
        int kept = table[k];
        int64_t j = 2 * k;
        while (j <= n) {
            if (j < n && compare(table[j], table[j + 1]) > 0) ++j;
            if (compare(kept, table[j]) <= 0) break;
            table[k] = table[j];
            k = j;
            j = 2 * k;
        }
        table[k] = kept;
    };
    int64_t n = static_cast<int64_t>(table.size()) - 1;
    for (int64_t h = n / 2; h >= 1; --h) sift(h, n);
    while (n > 1) {
        std::swap(table[1], table[n]);
        --n;
        sift(1, n);
    }
}

// Lines over a few bytes, NUL and high bytes among them, of lengths 0 to max_length.
std::vector<std::string> tie_prone_lines(std::mt19937& random, int count, int max_length) {
    const std::string alphabet("\0ab \x80\xff", 6);
    std::uniform_int_distribution<int> length(0, max_length);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::vector<std::string> lines(count);
    for (std::string& line : lines) {
        line.resize(length(random));
        for (char& c : line) c = alphabet[pick(random)];
    }
    return lines;
}

struct SlotCase {
    const char* name;
    std::vector<FilterKey> slots;  // as the command line would fill them
};

const std::vector<SlotCase> kSlotCases = {
    {"one_short_ascending_key", {{0, -1, 3}}},
    {"one_short_descending_key", {{1, 1, 2}}},
    {"key_longer_than_prefix", {{0, -1, 12}}},
    {"descending_key_longer_than_prefix", {{2, 1, 11}}},
    {"preset_slot_then_key", {{0, 1, 255}, {0, -1, 5}}},
    {"mixed_orders_over_prefix_boundary", {{3, 1, 5}, {0, -1, 2}, {1, 1, 4}}},
    {"slots_without_order_skipped", {{0, 0, 0}, {5, -1, 3}, {0, 0, 10}, {0, 1, 6}}},
    {"key_beyond_every_line", {{40, -1, 5}, {0, 1, 2}}},
    {"overlapping_keys", {{0, -1, 4}, {2, 1, 6}, {1, -1, 1}}},
};

std::vector<ModelKey> model_keys(const std::vector<FilterKey>& slots) {
    std::vector<ModelKey> keys;
    for (const FilterKey& slot : slots) keys.push_back({slot.start, slot.length, slot.order});
    return keys;
}

class HeapSort : public testing::TestWithParam<SlotCase> {};

TEST_P(HeapSort, CompareMatchesModel) {
    const SlotCase& c = GetParam();
    std::mt19937 random(99);
    std::vector<std::string> lines = tie_prone_lines(random, 300, 14);
    LoadedLines loaded(lines, c.slots);
    std::vector<ModelKey> keys = model_keys(c.slots);
    for (int64_t i = 1; i <= record_count; ++i) {
        for (int64_t j = 1; j <= record_count; j += 7) {
            ASSERT_EQ(compare_lines(record_table[i], record_table[j]),
                      model_compare(lines[loaded.index_at(i)], lines[loaded.index_at(j)], keys))
                << "lines " << i << " and " << j;
        }
    }
}

TEST_P(HeapSort, SameOrderAsTopDownHeapSortTiesIncluded) {
    const SlotCase& c = GetParam();
    for (int count : {1, 2, 3, 10, 257, 2000}) {
        std::mt19937 random(static_cast<unsigned>(count));
        std::vector<std::string> lines = tie_prone_lines(random, count, 14);
        LoadedLines loaded(lines, c.slots);
        ASSERT_EQ(record_count, count);
        sort_lines(record_count);
        std::vector<int> expected(static_cast<size_t>(count) + 1);
        for (int i = 1; i <= count; ++i) expected[i] = i - 1;
        reference_heap_sort(expected, lines, model_keys(c.slots));
        for (int64_t i = 1; i <= count; ++i)
            ASSERT_EQ(loaded.index_at(i), expected[i]) << "entry " << i << " of " << count;
    }
}

INSTANTIATE_TEST_SUITE_P(Slots, HeapSort, testing::ValuesIn(kSlotCases),
                         [](const testing::TestParamInfo<SlotCase>& info) {
                             return std::string(info.param.name);
                         });

// The record table grows past its first capacity without losing entries.
TEST(RecordTable, GrowsBeyondFirstCapacity) {
    std::vector<std::string> lines(140000);
    for (size_t i = 0; i < lines.size(); ++i) lines[i] = std::to_string(lines.size() - i);
    LoadedLines loaded(lines, {{0, -1, 6}});
    ASSERT_EQ(record_count, static_cast<int64_t>(lines.size()));
    EXPECT_GT(record_capacity, 65535);
    for (int64_t i = 1; i <= record_count; ++i) ASSERT_EQ(loaded.index_at(i), i - 1);
}

}  // namespace
