// The order an ordax command line describes, as the engine sees it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/ordax/ordax_order.h"
#include "tests/support/test_support.h"

namespace {

// The parser expects the program name as the first word, so it is inserted here; the vector comes
// by value, which leaves the caller's words alone. A failed parse is recorded with EXPECT, since
// ASSERT cannot be used in a function that returns a value, and the test goes on with whatever
// options came back.
OrdaxOptions options_of(std::vector<std::string> words) {
    words.insert(words.begin(), "ordax");
    ParsedOptions parsed = parse_ordax_arguments(words, OptionEnvironment{});
    EXPECT_EQ(parsed.status, 0) << parsed.message;
    return parsed.options;
}

// The sign is the reverse of strcmp's: a positive result means a goes ahead of b. Lengths are
// passed along with the bytes, so nothing depends on a closing NUL.
int engine_compare(const RecordOrder& order, const std::string& a, const std::string& b) {
    return order.compare(a.data(), static_cast<int64_t>(a.size()), b.data(),
                         static_cast<int64_t>(b.size()));
}

TEST(OrdaxOrder, TheEnginesOrderIsTheCommandLines) {
    struct Case {
        std::vector<std::string> words;
        const char* first;
        const char* second;
        int expected;  // +1: first goes ahead
    };
    // With -t : and -k2 the keys are b and c, so "x:b" goes ahead although its whole line would go
    // behind. For -k1,1 both keys are "a" and the whole lines decide: "a 2" goes behind "a 1",
    // hence -1, where -s leaves the tie at 0.
    const Case cases[] = {
        {{"-k2,2n"}, "a 9", "b 10", 1},
        {{"-k2,2n", "-r"}, "a 9", "b 10", 1},    // the key has a letter: no global -r
        {{"-k2,2nr"}, "a 9", "b 10", -1},
        {{"-t", ":", "-k2"}, "x:b", "a:c", 1},
        {{"-s", "-k1,1"}, "a 2", "a 1", 0},       // no last resort
        {{"-k1,1"}, "a 2", "a 1", -1},            // the last resort
        {{"-r"}, "a", "b", -1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<RecordOrder> order = record_order_of(options_of(c.words));
        EXPECT_EQ(engine_compare(*order, c.first, c.second), c.expected)
            << testing::PrintToString(c.words) << ": " << c.first << " vs " << c.second;
    }
}

TEST(OrdaxOrder, OneRandomSourceGivesOneShuffle) {
    test_support::TempDir dir;
    const std::string source = dir.file("random");
    test_support::write_file(source, "0123456789abcdefghij");
    std::unique_ptr<RecordOrder> one = record_order_of(options_of({"-R", "--random-source=" + source}));
    std::unique_ptr<RecordOrder> two = record_order_of(options_of({"-R", "--random-source=" + source}));
    // Both orders above were built from the old bytes; the file is rewritten under the same name,
    // so only the third order can differ.
    test_support::write_file(source, "another sixteen bytes");
    std::unique_ptr<RecordOrder> other =
        record_order_of(options_of({"-R", "--random-source=" + source}));
    int differ = 0;
    for (int i = 0; i < 40; ++i) {
        const std::string a = "line " + std::to_string(i);
        const std::string b = "line " + std::to_string(i + 1);
        EXPECT_EQ(engine_compare(*one, a, b), engine_compare(*two, a, b));
        EXPECT_EQ(engine_compare(*one, a, a), 0);
        if (engine_compare(*one, a, b) != engine_compare(*other, a, b)) ++differ;
    }
    // Two unrelated shuffles should disagree on about half of the 40 pairs, so more than 5 is a
    // loose bound that still fails if the source's bytes were ignored.
    EXPECT_GT(differ, 5);
}

}  // namespace
