// The filter's comparison and heap sort against a plain model: the same order, ties included.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filter/filter_sort.h"
#include "tests/filter/key_model.h"
#include "tests/filter/loaded_lines.h"

namespace {

using filter_test::LoadedLines;
using filter_test::model_compare;
using filter_test::ModelKey;

// The heap sort as first described: sift down top-down, two comparisons a level.
void reference_heap_sort(std::vector<int>& table, const std::vector<std::string>& lines,
                         const std::vector<ModelKey>& keys) {
    // The table holds indices into lines. A positive result means that line a goes before line b,
    // the reverse of strcmp's sign.
    auto compare = [&](int a, int b) { return model_compare(lines[a], lines[b], keys); };
    auto sift = [&](int64_t k, int64_t n) {
        int kept = table[k];
        int64_t j = 2 * k;
        while (j <= n) {
            // Takes the child that goes later in the order, so the last line rises to the root. On
            // a tie the left child stays chosen, and below a kept entry equal to the child stops.
            // Both choices decide where equal lines end up, so loosening either comparison would
            // change the expected order. When j equals n there is no right child to look at.
            if (j < n && compare(table[j], table[j + 1]) > 0) ++j;
            if (compare(kept, table[j]) <= 0) break;
            table[k] = table[j];
            k = j;
            j = 2 * k;
        }
        table[k] = kept;
    };
    // Entry 0 is unused, which puts the children of k at 2k and 2k + 1. Entries past n / 2 are
    // leaves, so with 10 lines the building starts at entry 5.
    int64_t n = static_cast<int64_t>(table.size()) - 1;
    for (int64_t h = n / 2; h >= 1; --h) sift(h, n);
    while (n > 1) {
        // The root is the last line among the first n, so it takes place n and the heap shrinks by
        // one.
        std::swap(table[1], table[n]);
        --n;
        sift(1, n);
    }
}

// Lines over a few bytes, NUL and high bytes among them, of lengths 0 to max_length.
std::vector<std::string> tie_prone_lines(std::mt19937& random, int count, int max_length) {
    // The length is given because the text starts with a NUL, at which a plain C string would end.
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
// Test lists and CTest logs show a row by its name.
void PrintTo(const SlotCase& row, std::ostream* out) { *out << row.name; }

// A slot reads start, order, length: start counts from 0, order is -1 for ascending, 1 for
// descending and 0 for a slot to skip. Thus {2, 1, 11} is bytes 2 to 12, descending. Keys longer
// than eight bytes in total, such as 5 + 2 + 4, cannot be settled by the prefix alone. The tests
// below use lines of at most 14 bytes, so a key starting at 40 finds no bytes in them.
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

// ModelKey takes the length before the order, unlike FilterKey. Slots of order 0 are passed on
// too, so the model has to skip them itself.
std::vector<ModelKey> model_keys(const std::vector<FilterKey>& slots) {
    std::vector<ModelKey> keys;
    for (const FilterKey& slot : slots) keys.push_back({slot.start, slot.length, slot.order});
    return keys;
}

class HeapSort : public testing::TestWithParam<SlotCase> {};

// Compares exact results, not just signs, over 300 by 43 pairs, some of them an entry with itself.
// Table entries count from 1, and index_at turns one into its index in lines.
TEST_P(HeapSort, CompareMatchesModel) {
    const SlotCase& c = GetParam();
    std::mt19937 random(99);
    std::vector<std::string> lines = tie_prone_lines(random, 300, 14);
    LoadedLines loaded(lines, c.slots);
    std::vector<ModelKey> keys = model_keys(c.slots);
    const LineTable& table = loaded.lines();
    const LineSort sort = loaded.sort();
    for (int64_t i = 1; i <= table.record_count; ++i) {
        for (int64_t j = 1; j <= table.record_count; j += 7) {
            ASSERT_EQ(sort.compare(table.record_table[i], table.record_table[j]),
                      model_compare(lines[loaded.index_at(i)], lines[loaded.index_at(j)], keys))
                << "lines " << i << " and " << j;
        }
    }
}

// A heap sort is not stable, so where ties end up depends on the starting order as well as on each
// comparison. Both sorts therefore start from input order, entry i holding line i - 1. The small
// counts reach the edges: one line needs no swap, and two give a root with a single child.
TEST_P(HeapSort, SameOrderAsTopDownHeapSortTiesIncluded) {
    const SlotCase& c = GetParam();
    for (int count : {1, 2, 3, 10, 257, 2000}) {
        std::mt19937 random(static_cast<unsigned>(count));
        std::vector<std::string> lines = tie_prone_lines(random, count, 14);
        LoadedLines loaded(lines, c.slots);
        ASSERT_EQ(loaded.lines().record_count, count);
        loaded.sort().sort(count);
        std::vector<int> expected(static_cast<size_t>(count) + 1);
        for (int i = 1; i <= count; ++i) expected[i] = i - 1;
        reference_heap_sort(expected, lines, model_keys(c.slots));
        for (int64_t i = 1; i <= count; ++i)
            ASSERT_EQ(loaded.index_at(i), expected[i]) << "entry " << i << " of " << count;
    }
}

INSTANTIATE_TEST_SUITE_P(Slots, HeapSort, testing::ValuesIn(kSlotCases),
                         [](const testing::TestParamInfo<SlotCase>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and each must be unique within the suite.
                             return std::string(info.param.name);
                         });

// The record table grows past its first capacity without losing entries.
TEST(RecordTable, GrowsBeyondFirstCapacity) {
    std::vector<std::string> lines(140000);
    // The lines count down from 140000 to 1, so input order is not sorted order, and no sort is
    // run before the entries are checked.
    for (size_t i = 0; i < lines.size(); ++i) lines[i] = std::to_string(lines.size() - i);
    LoadedLines loaded(lines, {{0, -1, 6}});
    const LineTable& table = loaded.lines();
    ASSERT_EQ(table.record_count, static_cast<int64_t>(lines.size()));
    EXPECT_GT(table.record_capacity, 65535);
    for (int64_t i = 1; i <= table.record_count; ++i) ASSERT_EQ(loaded.index_at(i), i - 1);
}

// ---- The key prefix -------------------------------------------------------------------------

struct PrefixLine {
    std::string line;
    // The first eight bytes of the keys laid end to end, the first byte highest, so that comparing
    // two integers compares those bytes in order.
    uint64_t prefix;  // key_prefix of the line, worked out by hand
};

struct PrefixCase {
    const char* name;
    std::vector<FilterKey> slots;
    std::vector<PrefixLine> lines;
};

// An ascending key gives its bytes as they are, a descending one gives 0xFF minus each byte. Bytes
// past the line's end count as NUL, and a NUL ends its key: "a\0z" encodes like "a". For "xyz"
// with {1, -1, 2} and {0, 1, 1}, "yz" gives 79 7A, then 'x' (78) gives 87, and zeros fill the
// rest. In "y" the first key finds nothing and gives 00 00, then 'y' (79) gives 86.
const std::vector<PrefixCase> kPrefixCases = {
    {"short_key_padded_with_nul", {{0, -1, 3}},
     {{"ab", 0x6162000000000000}, {"abc", 0x6162630000000000}, {"", 0},
      {"a", 0x6100000000000000}, {std::string("a\0z", 3), 0x6100000000000000},
      {"\xff\x80", 0xFF80000000000000}, {std::string("\0\xff", 2), 0}}},
    {"descending_inverts_nul_and_high_bytes", {{0, 1, 2}},
     {{"a", 0x9EFF000000000000}, {"", 0xFFFF000000000000}, {"\xff\xff", 0},
      {std::string("b\0", 2), 0x9DFF000000000000}, {"\x01", 0xFEFF000000000000}}},
    {"only_first_eight_bytes", {{0, -1, 12}},
     {{"abcdefghijkl", 0x6162636465666768}, {"abcdefghZZZZ", 0x6162636465666768},
      {"abcdefg", 0x6162636465666700}}},
    {"fields_in_slot_order", {{1, -1, 2}, {0, 1, 1}},
     {{"xyz", 0x797A870000000000}, {"ayz", 0x797A9E0000000000}, {"y", 0x0000860000000000}}},
    {"two_fields_fill_the_prefix", {{0, -1, 4}, {4, 1, 4}},
     {{"abcdefgh", 0x616263649A999897}, {"abcd", 0x61626364FFFFFFFF},
      {"abcdefghi", 0x616263649A999897}}},
    {"key_beyond_the_line", {{5, 1, 2}, {0, -1, 1}},
     {{"abc", 0xFFFF610000000000}, {"abcdefg", 0x9998610000000000}, {"", 0xFFFF000000000000}}},
    {"slots_without_order_take_no_bytes", {{0, 0, 0}, {0, -1, 1}},
     {{"q", 0x7100000000000000}, {"", 0}}},
};

void PrintTo(const PrefixCase& c, std::ostream* out) { *out << c.name; }

class KeyPrefix : public testing::TestWithParam<PrefixCase> {
protected:
    const LineKeys keys_{GetParam().slots.data(), static_cast<int>(GetParam().slots.size())};
    // Passing the size keeps bytes after an embedded NUL within the line, and the unsigned type
    // makes bytes from 0x80 up rank above ASCII.
    uint64_t prefix_of(const std::string& line) const {
        return keys_.prefix(reinterpret_cast<const uint8_t*>(line.data()),
                            static_cast<int64_t>(line.size()));
    }
};

TEST_P(KeyPrefix, EncodesTheKeyHead) {
    for (const PrefixLine& p : GetParam().lines)
        EXPECT_EQ(prefix_of(p.line), p.prefix) << testing::PrintToString(p.line);
}

// Where two prefixes differ their order is the lines' order; equal keys have equal prefixes.
TEST_P(KeyPrefix, OrderAgreesWithTheComparison) {
    const PrefixCase& c = GetParam();
    const std::vector<ModelKey> keys = model_keys(c.slots);
    for (const PrefixLine& a : c.lines) {
        for (const PrefixLine& b : c.lines) {
            const int model = model_compare(a.line, b.line, keys);
            const uint64_t pa = prefix_of(a.line);
            const uint64_t pb = prefix_of(b.line);
            if (pa != pb) {
                // The smaller prefix belongs to the line that goes first, for which the model
                // returns 1. A model result of 0 fails here, so lines with equal keys cannot have
                // different prefixes.
                EXPECT_EQ(pa < pb ? 1 : -1, model)
                    << testing::PrintToString(a.line) << " " << testing::PrintToString(b.line);
            } else {
                // Equal prefixes may hide a difference only when the keys run past eight bytes:
                // "abcdefghijkl" and "abcdefghZZZZ" share a prefix under a 12-byte key, yet the
                // model tells them apart.
                EXPECT_TRUE(model == 0 || !keys_.prefix_is_whole_key())
                    << testing::PrintToString(a.line) << " " << testing::PrintToString(b.line);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyPrefix, testing::ValuesIn(kPrefixCases),
                         [](const testing::TestParamInfo<PrefixCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
