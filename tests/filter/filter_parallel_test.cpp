// The filter on several threads against itself on one: the same record table, the same order of
// lines (ties included), the same output bytes and messages.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "filter/filter_arguments.h"
#include "filter/filter_files.h"
#include "filter/filter_parallel_sort.h"
#include "filter/filter_sort.h"
#include "platform/fault_seams.h"
#include "tests/filter/filter_runner.h"
#include "tests/filter/key_model.h"
#include "tests/filter/loaded_lines.h"
#include "tests/support/test_support.h"

namespace {

using filter_test::Input;
using filter_test::LoadedLines;
using test_support::ProgramResult;
using test_support::TempDir;

// Sets ORDAX_THREADS for the life of the object.
class ThreadsEntry {
public:
    // The variable belongs to the whole process, so the object must be made before the load or
    // sort that is to see it and must outlive it.
    explicit ThreadsEntry(const char* threads) {
        const char* old = getenv("ORDAX_THREADS");
        had_old_ = old != nullptr;
        // The value is copied before setenv runs, because the pointer from getenv may stop being
        // valid once the environment changes.
        if (had_old_) old_ = old;
        setenv("ORDAX_THREADS", threads, 1);
    }
    ~ThreadsEntry() {
        if (had_old_) {
            setenv("ORDAX_THREADS", old_.c_str(), 1);
        } else {
            unsetenv("ORDAX_THREADS");
        }
    }

private:
    // Tells a variable that was unset from one set to an empty string, so that the destructor can
    // unset it again in the first case.
    bool had_old_ = false;
    std::string old_;
};

// Lines over a few bytes, NUL and high bytes among them, of lengths 0 to max_length: most keys
// occur many times.
std::vector<std::string> tie_heavy_lines(std::mt19937& random, int count, int max_length) {
    // The length 6 is given because the literal starts with a NUL; without it the string would be
    // empty and the bound alphabet.size() - 1 would wrap round.
    const std::string alphabet("\0ab \x80\xff", 6);
    std::uniform_int_distribution<int> length(0, max_length);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::vector<std::string> lines(static_cast<size_t>(count));
    for (std::string& line : lines) {
        line.resize(static_cast<size_t>(length(random)));
        for (char& c : line) c = alphabet[pick(random)];
    }
    return lines;
}

// Lines whose first 12 bytes are a distinct number, shuffled, then up to tail random bytes: no
// two lines share a key that covers those bytes.
std::vector<std::string> distinct_lines(std::mt19937& random, int count, int tail) {
    std::vector<std::string> lines(static_cast<size_t>(count));
    std::uniform_int_distribution<int> length(0, tail);
    std::uniform_int_distribution<int> byte(0x21, 0x7E);
    for (int i = 0; i < count; ++i) {
        char number[16];
        // 7919 is prime and divides none of the counts used here, so the product modulo count
        // takes each value from 0 to count - 1 once: with 40000 lines, i = 6 gives 47514 % 40000 =
        // 7514, written as 000000007514. A count much above 271000 would overflow the int product.
        std::snprintf(number, sizeof number, "%012d", (i * 7919) % count);
        lines[static_cast<size_t>(i)] = number;
        for (int k = length(random); k > 0; --k)
            lines[static_cast<size_t>(i)] += static_cast<char>(byte(random));
    }
    return lines;
}

// ---- Splitting into lines -------------------------------------------------------------------

struct SplitCase {
    const char* name;
    std::string (*input)();  // makes the input as it is
};

// Inputs of several MB, so that the split takes many pieces, with the line-end rules at work.
// They are made when a test first asks, not as the executable starts: every test runs in a
// process of its own, and most of the executable's tests need none of them.
const std::vector<std::string>& split_lines() {
    static const std::vector<std::string> lines = [] {
        std::mt19937 random(5);
        return filter_test::random_lines(random, 120000, 60, 94);
    }();
    return lines;
}

std::string cr_lf_text() { return filter_test::join_lines(split_lines()); }

std::string lf_text() {
    std::string lf;
    for (const std::string& line : split_lines()) lf += line + "\n";
    return lf;
}

const SplitCase kSplitCases[] = {
    {"cr_lf_lines", cr_lf_text},
    {"lf_lines", lf_text},
    {"mixed_line_ends",
     [] {
         const std::vector<std::string>& lines = split_lines();
         std::string mixed;
         for (size_t i = 0; i < lines.size(); ++i) mixed += lines[i] + (i % 3 == 0 ? "\n" : "\r\n");
         return mixed;
     }},
    {"lf_file_starting_with_lf", [] { return "\n" + lf_text(); }},
    {"cr_lf_file_starting_with_lf", [] { return "\n" + cr_lf_text(); }},
    {"no_last_line_end", [] { return cr_lf_text() + "last"; }},
    {"last_line_ending_in_cr", [] { return cr_lf_text() + "last\r"; }},
    {"line_longer_than_a_piece",
     [] {
         const std::string cr_lf = cr_lf_text();
         return cr_lf.substr(0, cr_lf.size() / 3) + std::string(1500000, 'L') + "\r\n" +
                cr_lf.substr(cr_lf.size() / 3);
     }},
    {"eof_mark_after_a_late_line_end",
     [] {
         std::string eof_mark = cr_lf_text();
         eof_mark.insert(eof_mark.find("\r\n", eof_mark.size() * 2 / 3) + 2, "\x1a tail");
         return eof_mark;
     }},
    {"eof_marks_inside_lines",
     [] {
         std::string eof_inside = cr_lf_text();
         for (size_t at = 1000; at < eof_inside.size(); at += 99991) eof_inside[at] = '\x1a';
         return eof_inside;
     }},
    {"only_empty_lf_lines", [] { return std::string(400000, '\n'); }},
    {"only_empty_cr_lf_lines",
     [] {
         std::string text;
         for (int i = 0; i < 200000; ++i) text += "\r\n";
         return text;
     }},
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case's name in place
// of the raw bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class Split : public testing::TestWithParam<SplitCase> {};

// What a load leaves in the record table, line starts as offsets into the input.
struct TableImage {
    int64_t count = 0;
    int64_t capacity = 0;
    std::vector<uint64_t> prefixes;
    std::vector<int64_t> starts;  // entries 1 to count + 1
};

TableImage load_image(const std::string& text, const char* threads) {
    ThreadsEntry entry(threads);
    LoadedLines loaded(text, {{3, 1, 5}, {0, -1, 4}});
    const LineTable& table = loaded.lines();
    TableImage image;
    image.count = table.record_count;
    image.capacity = table.record_capacity;
    for (int64_t i = 1; i <= table.record_count + 1; ++i) {
        if (i <= table.record_count) image.prefixes.push_back(table.record_table[i].key_prefix);
        image.starts.push_back(table.record_table[i].record - table.input_buffer);
    }
    return image;
}

TEST_P(Split, TableOfManyThreadsEqualsTableOfOne) {
    const std::string text = GetParam().input();
    TableImage one = load_image(text, "1");
    for (const char* threads : {"3", "8"}) {
        TableImage many = load_image(text, threads);
        ASSERT_EQ(many.count, one.count) << threads;
        EXPECT_EQ(many.capacity, one.capacity) << threads;
        EXPECT_TRUE(many.starts == one.starts) << threads;
        EXPECT_TRUE(many.prefixes == one.prefixes) << threads;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, Split, testing::ValuesIn(kSplitCases),
                         [](const testing::TestParamInfo<SplitCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- The order of the lines -----------------------------------------------------------------

struct OrderCase {
    const char* name;
    std::vector<FilterKey> slots;  // as the command line would fill them
};

// A slot is start, order, length: start counts from 0, order -1 is ascending, 1 descending and 0
// no key. In mixed_orders_over_prefix_boundary the lengths 5 + 2 + 4 make 11 bytes, so the
// eight-byte prefix ends after the first byte of the third key.
const std::vector<OrderCase> kOrderCases = {
    {"one_short_ascending_key", {{0, -1, 3}}},
    {"one_descending_key", {{1, 1, 10}}},
    {"key_longer_than_prefix", {{0, -1, 14}}},
    {"mixed_orders_over_prefix_boundary", {{3, 1, 5}, {0, -1, 2}, {1, 1, 4}}},
    {"preset_slot_then_key", {{0, 1, 255}, {0, -1, 5}}},
    {"slots_without_order_skipped", {{0, 0, 0}, {5, -1, 3}, {0, 0, 10}, {0, 1, 6}}},
    {"keys_past_short_line_ends", {{12, 1, 6}, {2, -1, 3}}},
    {"key_beyond_every_line", {{90, -1, 5}}},
};

struct LineSet {
    const char* name;
    std::vector<std::string> lines;
};

// The generator is seeded anew on each call and the braced list is evaluated from left to right,
// so each order case gets the same sets. Adding a set in the middle changes the random lines of
// those after it.
std::vector<LineSet> line_sets() {
    std::mt19937 random(31);
    return {
        {"heavy_ties", tie_heavy_lines(random, 40000, 16)},
        {"short_lines", tie_heavy_lines(random, 30000, 3)},
        {"distinct_keys", distinct_lines(random, 40000, 20)},
        // More lines than 16 bits count and as many keys, so ranks and entry numbers do not
        // fit 32 bits together.
        {"distinct_keys_but_a_few_ties", [&random] {
             std::vector<std::string> lines = distinct_lines(random, 70000, 20);
             for (size_t i = 0; i < lines.size(); i += 997) lines[i / 3] = lines[i];
             return lines;
         }()},
        {"printable", filter_test::random_lines(random, 50000, 24, 94)},
    };
}

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class Order : public testing::TestWithParam<OrderCase> {};

// The parallel order is the heap sort's, entry for entry, ties included.
TEST_P(Order, SameAsHeapSort) {
    const OrderCase& c = GetParam();
    for (const LineSet& set : line_sets()) {
        for (const char* threads : {"3", "8"}) {
            ThreadsEntry entry(threads);
            LoadedLines loaded(set.lines, c.slots);
            const SortEntry* record_table = loaded.lines().record_table;
            const int64_t count = loaded.lines().record_count;
            ASSERT_TRUE(parallel_sort_applies(count)) << set.name;
            LineSort sort = loaded.sort();
            std::unique_ptr<uint32_t[]> order = parallel_line_order(sort, count);
            ASSERT_NE(order, nullptr);
            std::vector<const uint8_t*> starts(static_cast<size_t>(count) + 1);
            for (int64_t i = 1; i <= count; ++i) starts[i] = record_table[i].record;
            sort.sort(count);
            for (int64_t k = 0; k < count; ++k)
                ASSERT_EQ(starts[order[k]], record_table[k + 1].record)
                    << set.name << ", " << threads << " threads, position " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Slots, Order, testing::ValuesIn(kOrderCases),
                         [](const testing::TestParamInfo<OrderCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- The whole program ----------------------------------------------------------------------

struct RunCase {
    const char* name;
    std::vector<std::string> arguments;
    const std::string& (*input)();
};

std::string with_lf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The inputs of the whole-program runs, made once, when a test first asks (as above).
struct RunInputs {
    std::string printable;
    std::string ties;
    std::string distinct;
    std::string long_lines;
};

const RunInputs& run_inputs() {
    static const RunInputs inputs = [] {
        std::mt19937 random(77);
        RunInputs made;
        made.printable = filter_test::join_lines(filter_test::random_lines(random, 150000, 60, 94));
        // 15 threads each take a piece of 16384 lines or more in every pass.
        made.ties = with_lf(tie_heavy_lines(random, 260000, 12));
        made.distinct = filter_test::join_lines(distinct_lines(random, 150000, 40));
        made.long_lines = made.printable.substr(0, made.printable.size() / 2) +
                          std::string(1200000, 'z') + "\r\n" + std::string(1100000, '!') +
                          "\r\n" + made.printable.substr(made.printable.size() / 2);
        return made;
    }();
    return inputs;
}

const std::string& printable_input() { return run_inputs().printable; }
const std::string& ties_input() { return run_inputs().ties; }
const std::string& distinct_input() { return run_inputs().distinct; }
const std::string& long_lines_input() { return run_inputs().long_lines; }

const RunCase kRunCases[] = {
    {"one_key", {"1", "10", "A"}, printable_input},
    {"three_keys_d_a_d", {"1", "3", "D", "20", "8", "A", "50", "6", "D"}, printable_input},
    {"heavy_ties_lf", {"2", "3", "A"}, ties_input},
    {"heavy_ties_two_keys", {"5", "4", "D", "1", "2", "A"}, ties_input},
    {"distinct_keys_descending", {"1", "12", "D"}, distinct_input},
    {"keys_past_line_ends", {"40", "30", "A", "1", "2", "D"}, printable_input},
    {"preset_slot_first", {"-f", "3", "4", "A"}, ties_input},
    {"lines_longer_than_a_block", {"1", "10", "D"}, long_lines_input},
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class Program : public testing::TestWithParam<RunCase> {};

// The output file, standard error and exit status are the same whatever the thread count.
TEST_P(Program, OutputOfManyThreadsEqualsOutputOfOne) {
    const RunCase& c = GetParam();
    const std::string& input = c.input();
    TempDir dir;
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("-oout.txt");
    ProgramResult one = filter_test::run_ordf32(arguments, Input::file, input, dir.path(),
                                                {"ORDAX_THREADS=1"});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    const std::string expected = test_support::read_file(dir.file("out.txt"));
    EXPECT_EQ(expected.size(), input.size());
    for (const char* threads : {"ORDAX_THREADS=4", "ORDAX_THREADS=15"}) {
        ProgramResult many = filter_test::run_ordf32(arguments, Input::file, input, dir.path(),
                                                     {threads});
        EXPECT_EQ(many.exit_code, 0) << threads;
        EXPECT_EQ(many.err, one.err) << threads;
        EXPECT_TRUE(test_support::read_file(dir.file("out.txt")) == expected) << threads;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, Program, testing::ValuesIn(kRunCases),
                         [](const testing::TestParamInfo<RunCase>& info) {
                             return std::string(info.param.name);
                         });

// Standard output, a pipe for input: the same bytes on many threads.
TEST(Program, PipedInputToStandardOutput) {
    std::mt19937 random(3);
    std::string input = with_lf(tie_heavy_lines(random, 100000, 10));
    TempDir dir;
    // The result holds the output as strings, so the second run can reuse the same directory and
    // overwrite its files.
    ProgramResult one = filter_test::run_ordf32({"1", "6", "D"}, Input::pipe, input, dir.path(),
                                                {"ORDAX_THREADS=1"});
    ProgramResult many = filter_test::run_ordf32({"1", "6", "D"}, Input::pipe, input, dir.path(),
                                                 {"ORDAX_THREADS=8"});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    EXPECT_EQ(many.exit_code, 0);
    EXPECT_EQ(many.err, one.err);
    // Without this check two equally empty outputs would pass.
    EXPECT_EQ(one.out.size(), input.size());
    EXPECT_TRUE(many.out == one.out);
}

// ---- A gather buffer that cannot grow ------------------------------------------------------

// The lines of input sorted by the filter's writer as ordf32 with arguments would sort them,
// into the -o file the arguments name.
std::string sorted_by_writer(const std::string& input, std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    const FilterCommand command = read_filter_command(static_cast<int>(argv.size()), argv.data());
    LoadedLines loaded(input, std::vector<FilterKey>(command.keys, command.keys + command.key_count));
    FilterFiles files;
    files.open(command);
    loaded.sort().write_sorted(loaded.lines().record_count, files);
    files.commit_output();
    return test_support::read_file(command.output_name);
}

// A part whose gather buffer cannot grow on a pool thread goes out line by line: the output,
// the messages and the status are those of one thread, whichever part it is.
TEST(GatherBuffer, APartThatCannotGrowIsWrittenLineByLine) {
    const std::string& input = printable_input();
    TempDir dir;
    const std::string out = dir.file("out.txt");
    const std::vector<std::string> arguments = {"ordf32", "1", "10", "A", "-o" + out};
    std::string expected;
    {
        ThreadsEntry entry("1");
        expected = sorted_by_writer(input, arguments);
    }
    ASSERT_EQ(expected.size(), input.size());
    ProgramResult one = filter_test::run_ordf32({"1", "10", "A", "-oout.txt"}, Input::file, input,
                                                dir.path(), {"ORDAX_THREADS=1"});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    ASSERT_TRUE(test_support::read_file(out) == expected);

    // The first growth of all, one in the first blocks, one when the buffers have grown.
    for (int growth : {1, 7, 60}) {
        SCOPED_TRACE("growth " + std::to_string(growth));
        {
            ThreadsEntry entry("8");
            platform_fail_nth_growth(growth);
            const std::string written = sorted_by_writer(input, arguments);
            EXPECT_FALSE(platform_growth_fault_pending()) << "the buffers grew fewer times";
            platform_fail_nth_growth(0);
            EXPECT_TRUE(written == expected);
        }
        ProgramResult many = filter_test::run_ordf32(
            {"1", "10", "A", "-oout.txt"}, Input::file, input, dir.path(),
            {"ORDAX_THREADS=8", "ORDAX_FAIL_GROWTH=" + std::to_string(growth)});
        EXPECT_EQ(many.exit_code, 0);
        EXPECT_EQ(many.err, one.err);
        EXPECT_TRUE(test_support::read_file(out) == expected);
    }
}

}  // namespace
