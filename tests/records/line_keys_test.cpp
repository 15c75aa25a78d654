// Keys of text lines: where a key lies in a line, and how each order reads two key texts.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "records/line_keys.h"
#include "records/line_record_order.h"

namespace {

// One line, one key and the text that the key should cover. The lines are plain C strings, so none
// of them holds a NUL byte.
struct FindCase {
    const char* line;
    int separator;  // -1: blank runs
    LineKey key;
    const char* expected;
};

// Builds a key from positions counted from 0, where the command line counts from 1. Both parts of
// the start go down by one, and so does the end field, but end_char stays as written because it is
// the offset just past the last byte; 0 there takes the end field whole. So -k2.2,2.3 becomes
// key_at(1, 1, 1, 3) and covers bytes 1 and 2 of the second field.
LineKey key_at(int64_t start_field, int64_t start_char, int64_t end_field, int64_t end_char,
               bool start_blanks = false, bool end_blanks = false) {
    // The order and the other modifiers keep the defaults of LineKey; tests that need others set
    // them on the result.
    LineKey key;
    key.start_field = start_field;
    key.start_char = start_char;
    key.end_field = end_field;
    key.end_char = end_char;
    key.skip_start_blanks = start_blanks;
    // With this set, end_char counts from the first non-blank byte of the end field. In "  ab   cd
    // ef" the key -k2b,2.3b covers three bytes from the 'c', "cd ", and so takes in a blank of the
    // next field.
    key.skip_end_blanks = end_blanks;
    return key;
}

// -kF.C,F.C in the cases' comments, counted from 1 as on the command line.
const FindCase kFindCases[] = {
    {"  ab   cd  ef", -1, key_at(1, 0, 1, 0), "   cd"},           // -k2,2: blanks belong
    {"  ab   cd  ef", -1, key_at(1, 0, 1, 0, true), "cd"},        // -k2b,2
    {"  ab   cd  ef", -1, key_at(1, 1, 1, 3), "  "},              // -k2.2,2.3
    {"  ab   cd  ef", -1, key_at(1, 0, 1, 3, true, true), "cd "}, // -k2b,2.3b
    {"  ab   cd  ef", -1, key_at(1, 2, 1, 1), ""},                // -k2.3,2.1: ends first
    {"  ab   cd  ef", -1, key_at(1, 0, kLineEnd, 0), "   cd  ef"},  // -k2
    {"  ab   cd  ef", -1, key_at(5, 0, kLineEnd, 0), ""},           // past the last field
    {"ab:cd:ef", ':', key_at(0, 3, kLineEnd, 0), "cd:ef"},  // -t: -k1.4: offsets run on
    {"ab:cd:ef", ':', key_at(0, 0, 0, 5), "ab:cd"},         // -t: -k1,1.5
    {"ab:cd:ef", ':', key_at(1, 4, 1, 7), "f"},             // -t: -k2.5,2.7
    {"ab:cd:ef", ':', key_at(1, 0, 1, 0), "cd"},            // -t: -k2,2
    {"ab::ef", ':', key_at(1, 0, 1, 0), ""},                // an empty field
    {"ab::ef", ':', key_at(2, 0, 2, 0), "ef"},
    {" a b", ' ', key_at(0, 0, 0, 0), ""},   // -t ' ': a leading separator makes a field
    {" a b", ' ', key_at(1, 0, 1, 0), "a"},
    {"a\tb c", -1, key_at(1, 0, 2, 0), "\tb c"},  // -k2,3 keeps the blanks between
};

TEST(LineKeys, FindsTheBytesOfEachKey) {
    for (const FindCase& c : kFindCases) {
        LineOrder order;
        order.locale = LineLocale::c_locale();
        order.separator = c.separator;
        // A named string, since the span is a pair of pointers into these bytes and has to be read
        // while they live.
        std::string line = c.line;
        KeySpan span = find_key(order, c.key, line.data(), line.size());
        // The two pointers go straight into a string, so begin must not lie after end. The row for
        // -k2.3,2.1 ends before it starts, and the one for field 6 starts past the last field;
        // both must come back as an empty span.
        EXPECT_EQ(std::string(span.begin, span.end), c.expected)
            << "line '" << c.line << "' key " << c.key.start_field << "." << c.key.start_char
            << "," << c.key.end_field << "." << c.key.end_char;
    }
}

// Two key texts and how one order ranks them. The texts stand for keys already cut from their
// lines, so leading blanks in them belong to the key.
struct OrderCase {
    LineKeyOrder order;
    const char* first;
    const char* second;
    int expected;  // sign of the comparison of first with second
};

// Each case is what sort(1)'s manual says of the order.
const OrderCase kOrderCases[] = {
    {LineKeyOrder::kNumeric, "10", "9", 1},
    {LineKeyOrder::kNumeric, "-10", "-9", -1},
    {LineKeyOrder::kNumeric, "0.10", ".1", 0},  // exact, trailing zeros do not count
    {LineKeyOrder::kNumeric, "-0", "0", 0},
    {LineKeyOrder::kNumeric, "", "0", 0},       // no number reads as zero
    {LineKeyOrder::kNumeric, "abc", "-1", 1},
    {LineKeyOrder::kNumeric, "+5", "0", 0},     // no leading '+'
    {LineKeyOrder::kNumeric, "1e3", "2", -1},   // no exponent
    {LineKeyOrder::kNumeric, "  12", "3", 1},   // leading blanks skipped
    {LineKeyOrder::kNumeric, "123456789012345678901234567890",
     "123456789012345678901234567891", -1},     // no rounding
    {LineKeyOrder::kNumeric, "0.000000000000000000001", "0", 1},
    {LineKeyOrder::kNumeric, "1,000", "2", -1},  // no thousands separator in C
    {LineKeyOrder::kHumanNumeric, "1023M", "1G", -1},  // the suffix decides first
    {LineKeyOrder::kHumanNumeric, "2K", "1k", 1},
    {LineKeyOrder::kHumanNumeric, "-1K", "-2", -1},  // the sign before the suffix
    {LineKeyOrder::kHumanNumeric, "0K", "0", 0},
    {LineKeyOrder::kHumanNumeric, "5", "1K", -1},
    {LineKeyOrder::kGeneralNumeric, "1e3", "999", 1},
    {LineKeyOrder::kGeneralNumeric, "x", "-inf", -1},  // no number first
    {LineKeyOrder::kGeneralNumeric, "nan", "-inf", -1},  // then NaNs, then -inf
    {LineKeyOrder::kGeneralNumeric, "-0", "0", 0},
    {LineKeyOrder::kGeneralNumeric, "0x10", "15", 1},
    {LineKeyOrder::kGeneralNumeric, "inf", "1e5000", 0},  // beyond long double: inf
    {LineKeyOrder::kMonth, "jan", "FEB", -1},
    {LineKeyOrder::kMonth, "  Dec", "nov", 1},
    {LineKeyOrder::kMonth, "foo", "jan", -1},  // unknown first
    {LineKeyOrder::kMonth, "JANUARY", "jan", 0},
    {LineKeyOrder::kVersion, "a2", "a13", -1},
    {LineKeyOrder::kVersion, "8.5", "8.49", -1},
    {LineKeyOrder::kVersion, "8.01", "8.1", 0},
    {LineKeyOrder::kVersion, "foo7a.7z", "foo07.7z", -1},  // letters before other bytes
    {LineKeyOrder::kVersion, "1~", "1", -1},              // tilde before the end
    {LineKeyOrder::kVersion, "~", "1~", -1},
    {LineKeyOrder::kVersion, "1.0.5_src.tar.gz", "1.0_src.tar.gz", -1},
    {LineKeyOrder::kVersion, "hello-8.txt", "hello-8.2.txt", -1},  // suffixes set aside
    {LineKeyOrder::kVersion, "", ".", -1},
    {LineKeyOrder::kVersion, ".", "..", -1},
    {LineKeyOrder::kVersion, "..", ".d3", -1},
    {LineKeyOrder::kVersion, ".d20", "a", -1},
    {LineKeyOrder::kVersion, "abb", "ab-cd", -1},
    {LineKeyOrder::kVersion, ".tar", ".5", -1},    // a whole text may be a suffix
    {LineKeyOrder::kVersion, ".a.b", ".a%", -1},
    {LineKeyOrder::kVersion, "a.tar", "a.5", -1},
    {LineKeyOrder::kVersion, "hello.foobar4", "hello.foobar65", -1},  // suffixes, then all
    {LineKeyOrder::kVersion, "x.a7", "x.7z", -1},  // ".a7" is a suffix, ".7z" none
    {LineKeyOrder::kText, "a", "ab", -1},
    {LineKeyOrder::kText, "B", "a", -1},
    {LineKeyOrder::kText, "\xff", "a", 1},  // unsigned bytes
};

// The tables give signs, so the size of a comparison's result is dropped before it is checked
// against them.
int sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// The sign of the comparison of key texts a and b.
int key_order(const LineOrder& order, const LineKey& key, const std::string& a,
              const std::string& b) {
    // Hands the texts over as complete keys without going through find_key, so the cases depend on
    // the order and the modifiers of the key and not on fields.
    return sign(compare_key_texts(order, key, a.data(), a.size(), b.data(), b.size()));
}

TEST(LineKeys, EachOrderReadsKeysAsTheManualSays) {
    LineOrder order;
    // Set explicitly, so that the decimal point and the order of letters do not depend on the
    // environment of the test run.
    order.locale = LineLocale::c_locale();
    // The same text can rank differently by order: kNumeric stops at the 'e' of "1e3", reads 1 and
    // puts it before "2", while kGeneralNumeric reads 1000 and puts it after "999".
    for (const OrderCase& c : kOrderCases) {
        LineKey key;
        key.order = c.order;
        EXPECT_EQ(key_order(order, key, c.first, c.second), c.expected)
            << "'" << c.first << "' vs '" << c.second << "' order "
            << static_cast<int>(c.order);
        // The swapped call must give the opposite sign, so a rule applied to one side alone shows
        // up; rows with 0 must tie both ways.
        EXPECT_EQ(key_order(order, key, c.second, c.first), -c.expected)
            << "reversed: '" << c.first << "' vs '" << c.second << "'";
    }
}

TEST(LineKeys, ModifiersFilterAndFoldBeforeTheOrder) {
    LineOrder order;
    order.locale = LineLocale::c_locale();
    struct Case {
        // The modifiers that -f, -d and -i set on a key. A row turns on one of them at a time, so
        // a failure points at that one.
        bool fold, dictionary, nonprinting;
        LineKeyOrder order;
        const char* first;
        const char* second;
        int expected;
    };
    // With folding, "a2" and "A10" share their letter and 2 before 10 decides; unfolded, 'a' would
    // go after 'A'. The dictionary row "1.-2" loses its '.' and '-' and reads 12, against 110 for
    // "1.10". The literal "a\x01" "b" is split because \x01b would be read as one hex escape.
    const Case cases[] = {
        {true, false, false, LineKeyOrder::kText, "abc", "ABC", 0},
        {true, false, false, LineKeyOrder::kText, "a", "B", -1},
        {false, true, false, LineKeyOrder::kText, "a-b", "ab", 0},
        {false, true, false, LineKeyOrder::kText, "a b", "ab", -1},  // blanks take part
        {false, false, true, LineKeyOrder::kText, "a\x01" "b", "ab", 0},
        {false, false, true, LineKeyOrder::kText, "ab\x7f", "ab", 0},
        {false, true, false, LineKeyOrder::kText, "a!", "a", 0},  // dropped tail is no tail
        {true, false, false, LineKeyOrder::kVersion, "a2", "A10", -1},
        {true, false, false, LineKeyOrder::kMonth, "feb", "Jan", 1},
        {false, true, false, LineKeyOrder::kVersion, "1.-2", "1.10", -1},
    };
    for (const Case& c : cases) {
        LineKey key;
        key.order = c.order;
        key.fold_case = c.fold;
        key.dictionary = c.dictionary;
        key.ignore_nonprinting = c.nonprinting;
        EXPECT_EQ(key_order(order, key, c.first, c.second), c.expected)
            << "'" << c.first << "' vs '" << c.second << "'";
    }
}

TEST(LineKeys, TiesGoToTheWholeLinesUnlessStableOrUnique) {
    LineOrder order;
    order.locale = LineLocale::c_locale();
    // The first field reads as 1 in both lines, so the key ties and the whole lines have to
    // decide: "1 b" after "1 a" gives 1.
    LineKey first_field = key_at(0, 0, 0, 0);
    first_field.order = LineKeyOrder::kNumeric;
    order.keys = {first_field};
    const std::string a = "1 b";
    const std::string b = "1 a";
    EXPECT_EQ(compare_lines(order, a.data(), a.size(), b.data(), b.size()), 1);
    order.reverse = true;  // the global -r reverses the last resort too
    EXPECT_EQ(compare_lines(order, a.data(), a.size(), b.data(), b.size()), -1);
    // With the last resort off, a tie on the keys stays a tie even though order.reverse is still
    // set.
    order.last_resort = false;
    EXPECT_EQ(compare_lines(order, a.data(), a.size(), b.data(), b.size()), 0);
}

TEST(LineKeys, NumbersFollowTheLocalesPunctuation) {
    LineOrder order;
    order.locale = LineLocale::c_locale();
    // The punctuation is set by hand on top of the C locale, so the test needs no installed locale
    // that groups digits with commas.
    order.locale.thousands_sep = ',';
    order.locale.decimal_point = '.';
    LineKey key;
    key.order = LineKeyOrder::kNumeric;
    struct Case {
        const char* first;
        const char* second;
        int expected;
    };
    // Before the decimal point a separator is skipped wherever it stands: "1,5" reads 15 and goes
    // after 14, and "1,,5" equals 15. After the point it ends the number, so "1.,5" is 1 and goes
    // before 1.5.
    const Case cases[] = {
        {"1,234", "1234", 0}, {"1,5", "14", 1}, {",5", "2", 1}, {"1,,5", "15", 0},
        {"1.,5", "1.5", -1},  // no separator after the decimal point
        {"-1,000", "-999", -1}, {"1,.5", "1.5", 0},
    };
    LineKey human;
    // A suffix that counts outranks the digits, so "1,2k" goes after "5". In "1,k" a separator
    // stands between the digit and the k, so the suffix does not count and 1 goes before 5.
    human.order = LineKeyOrder::kHumanNumeric;
    // The suffix counts right after digits, or after the decimal point.
    const Case human_cases[] = {
        {"1,2k", "5", 1}, {"1,,1k", "5", 1}, {"1.k", "5", 1}, {".5k", "5", 1},
        {"1,k", "5", -1}, {",1k", "5", -1}, {"1.,5k", "5", -1}, {"1.5.k", "5", -1},
        {"-,1k", "-2", 1},  // no suffix: -1 against -2
    };
    for (const Case& c : human_cases)
        EXPECT_EQ(key_order(order, human, c.first, c.second), c.expected)
            << "-h '" << c.first << "' vs '" << c.second << "'";
    for (const Case& c : cases)
        EXPECT_EQ(key_order(order, key, c.first, c.second), c.expected)
            << "'" << c.first << "' vs '" << c.second << "'";
}

TEST(LineKeys, CollationComparesPiecesBetweenNulBytes) {
    // Needs a locale whose collation is not byte order, and skips the test where it is not
    // installed. setlocale acts on the whole process, which is why the test ends by setting "C"
    // again for those that follow.
    if (std::setlocale(LC_COLLATE, "en_US.UTF-8") == nullptr) GTEST_SKIP() << "no en_US.UTF-8";
    struct Case {
        std::string first;
        std::string second;
        int expected;
    };
    // The text "a\0" is two pieces, "a" and an empty one, against the single piece "a": the first
    // pieces tie, and the text with a piece left over goes after. The explicit lengths keep the
    // NULs, at which a plain literal would end.
    const Case cases[] = {
        {"a", "B", -1},                                    // not byte order
        {"B", "b", 1},
        {std::string("a\0b", 3), std::string("a\0c", 3), -1},  // the piece after the NUL
        {std::string("a\0", 2), "a", 1},                      // more pieces go after
        {"", "a", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sign(collated_order(c.first.data(), c.first.size(), c.second.data(),
                                      c.second.size())),
                  c.expected)
            << testing::PrintToString(c.first) << " vs " << testing::PrintToString(c.second);
    // Reached even when a row fails, because EXPECT_EQ records the failure and goes on.
    std::setlocale(LC_COLLATE, "C");
}

TEST(LineKeys, RandomOrderKeepsEqualKeysTogetherAndDependsOnTheSalt) {
    LineLocale locale = LineLocale::c_locale();
    // Fixed salts make the outcome the same on every run; salts drawn at random could by chance
    // order the pairs alike.
    RandomSalt one{{1, 2}};
    RandomSalt other{{3, 4}};
    std::vector<std::string> keys;
    for (int i = 0; i < 64; ++i) keys.push_back("key" + std::to_string(i));
    int changed = 0;
    for (size_t i = 1; i < keys.size(); ++i) {
        const std::string& a = keys[i - 1];
        const std::string& b = keys[i];
        // Equal texts must tie whatever the salt, which is what keeps duplicates next to each
        // other in a shuffled output.
        EXPECT_EQ(random_order(a.data(), a.size(), a.data(), a.size(), one, locale), 0);
        int first = random_order(a.data(), a.size(), b.data(), b.size(), one, locale);
        EXPECT_NE(first, 0);
        // Compared without sign(), so random_order has to return exact negatives for swapped
        // texts.
        EXPECT_EQ(random_order(b.data(), b.size(), a.data(), a.size(), one, locale), -first);
        if (random_order(a.data(), a.size(), b.data(), b.size(), other, locale) != first)
            ++changed;
    }
    // The 64 keys give 63 neighbouring pairs. Two unrelated orders would disagree on about half of
    // them, some 31, so a bound of 10 leaves a wide margin, while a salt without effect would give
    // 0.
    EXPECT_GT(changed, 10) << "another salt should give another order";
}

}  // namespace

namespace {

// Lines of blanks, letters of both cases, digits, punctuation, NULs, CRs and bytes of
// multibyte characters (some of them broken), from a fixed seed.
std::vector<std::string> assorted_lines(int count) {
    // The NUL needs std::string(1, '\0'), since the literal "\0" would become an empty string. The
    // lone "\xc3" starts a two-byte UTF-8 character that the next piece need not complete, and
    // "\xff" occurs in no UTF-8 character, so multibyte code meets broken input.
    const std::vector<std::string> pieces = {
        "a", "A", "b", "B", "z", " ", "\t", "0", "9", "-", ".", ",", "~", std::string(1, '\0'),
        "\r", "\xc3\xa9", "\xc3", "\xff", "\xe2\x82\xac", "\x01", "ab", "aB", "Ab", "e", "E"};
    std::vector<std::string> lines;
    // The state must not be 0, because the shifts and xors below would then yield 0 for ever.
    uint64_t state = 88172645463325252ull;
    // A hand-written xorshift step in place of a library distribution gives the same lines with
    // any standard library.
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < count; ++i) {
        std::string line;
        // Counts pieces, not bytes, from 0 to 11, so empty lines can occur.
        int length = static_cast<int>(next() % 12);
        for (int c = 0; c < length; ++c) line += pieces[next() % pieces.size()];
        lines.push_back(line);
    }
    return lines;
}

// Wherever the prefixes of two lines differ, they say what compare_lines says.
void expect_prefixes_agree(const LineOrder& order, const std::string& what) {
    // A failed ASSERT in a helper returns from the helper alone; the calling test goes on with its
    // next order.
    ASSERT_TRUE(has_line_prefix(order)) << what;
    std::vector<std::string> lines = assorted_lines(400);
    int decided = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Each line meets every seventh one, 400 * 58 = 23200 pairs, some of them a line against
        // itself.
        for (size_t j = 0; j < lines.size(); j += 7) {
            const std::string& a = lines[i];
            const std::string& b = lines[j];
            uint64_t x = line_prefix(order, a.data(), a.size());
            uint64_t y = line_prefix(order, b.data(), b.size());
            // kNoLinePrefix serves as a mask here: once an order has prefixes, it must give one
            // for each line, with the mask's bits clear.
            EXPECT_EQ(x & kNoLinePrefix, 0u);
            // Equal prefixes decide nothing, as the lines may differ beyond what a prefix holds.
            if (x == y) continue;
            ++decided;
            int diff = compare_lines(order, a.data(), a.size(), b.data(), b.size());
            // The lower prefix belongs to the line that goes first, under a reversed order too, so
            // the reversal must already be inside the prefix. For x < y compare_lines has to
            // return exactly -1.
            ASSERT_EQ(diff, x < y ? -1 : 1)
                << what << ": " << testing::PrintToString(a) << " vs "
                << testing::PrintToString(b);
        }
    }
    EXPECT_GT(decided, 1000) << what << ": the prefixes should decide most pairs";
}

TEST(LinePrefixes, OrderAsTheLinesDoWhereverTheyDiffer) {
    LineOrder order;
    order.locale = LineLocale::c_locale();
    // No keys are set yet, so the whole lines are compared.
    expect_prefixes_agree(order, "whole lines, C");
    order.reverse = true;
    expect_prefixes_agree(order, "whole lines reversed, C");
    // Cleared so that below the reversal comes from the key alone.
    order.reverse = false;
    LineKey second = key_at(1, 0, 1, 0);
    second.reverse = true;
    second.fold_case = true;
    order.keys = {second};
    expect_prefixes_agree(order, "-k2,2fr, C");
    // The letter 'a' occurs in several of the assorted pieces, so as a separator it really splits
    // the lines. The key then runs from the second byte of the first field to the end of the line.
    order.separator = 'a';
    order.keys = {key_at(0, 1, kLineEnd, 0)};
    expect_prefixes_agree(order, "-ta -k1.2, C");
    LineKey general;
    general.order = LineKeyOrder::kGeneralNumeric;
    order.keys = {general};
    // Not every order has a prefix, so has_line_prefix has to be asked before prefixes are put to
    // use.
    EXPECT_FALSE(has_line_prefix(order));
}

TEST(LinePrefixes, OrderNumbersAsTheNumericOrderDoes) {
    LineOrder order;
    order.locale = LineLocale::c_locale();
    // Makes "1,000" read as 1000, while "1.000" stays 1.
    order.locale.thousands_sep = ',';
    LineKey numeric;
    numeric.order = LineKeyOrder::kNumeric;
    // One value appears in several spellings: "0", "-0", "" and "x" read as 0, and "42x" as 42,
    // while "4.2e1" is 4.2 because this order knows no exponent. The longest numbers have far more
    // digits than 64 bits can hold, and their prefixes still must not contradict the full
    // comparison.
    std::vector<std::string> numbers = {
        "0", "-0", "", "x", "1", "-1", "9", "10", "-10", "0.5", "-0.5", ".05", "1.000", "1,000",
        "123456789012345", "123456789012346", "1234567890123456789", "-1234567890123459",
        "99999999999999999999999999999999999999999999999999999999999999999",
        "100000000000000000000000000000000000000000000000000000000000000000", "0.0000001",
        "-0.0000001", "  42", "42x", "4.2e1", "00042.10"};
    for (bool reverse : {false, true}) {
        numeric.reverse = reverse;
        // The list holds a copy of the key, so it has to be assigned again after reverse changes.
        order.keys = {numeric};
        ASSERT_TRUE(has_line_prefix(order));
        for (const std::string& a : numbers) {
            for (const std::string& b : numbers) {
                uint64_t x = line_prefix(order, a.data(), a.size());
                uint64_t y = line_prefix(order, b.data(), b.size());
                EXPECT_EQ(x & kNoLinePrefix, 0u);
                if (x == y) continue;
                EXPECT_EQ(compare_lines(order, a.data(), a.size(), b.data(), b.size()),
                          x < y ? -1 : 1)
                    << a << " vs " << b << (reverse ? " reversed" : "");
            }
        }
    }
    // Numbers of different values but the same first digits compare in full.
    numeric.reverse = false;
    order.keys = {numeric};
    const std::string a = "12345678901234";
    const std::string b = "12345678901235";
    // The two numbers differ in their fourteenth digit, which the prefix no longer holds. This
    // pins the width down: a prefix with room for more digits would need longer numbers here.
    EXPECT_EQ(line_prefix(order, a.data(), a.size()), line_prefix(order, b.data(), b.size()));
    expect_prefixes_agree(order, "-n on assorted lines");
}

TEST(LinePrefixes, FollowTheCollationOfTheLocale) {
    // Has to come before LineLocale::current(), which takes the locale in force at the call.
    if (std::setlocale(LC_ALL, "en_US.UTF-8") == nullptr) GTEST_SKIP() << "no en_US.UTF-8";
    LineOrder order;
    order.locale = LineLocale::current();
    // If the locale did not collate, the checks below would merely repeat those made in byte
    // order.
    ASSERT_TRUE(order.locale.collate);
    expect_prefixes_agree(order, "whole lines, en_US.UTF-8");
    LineKey folded = key_at(0, 0, kLineEnd, 0, true);
    folded.fold_case = true;
    order.keys = {folded};
    expect_prefixes_agree(order, "-k1bf, en_US.UTF-8");
    std::setlocale(LC_ALL, "C");
}

}  // namespace

namespace {

// The engine's view of the same order: its signs reversed, its prefixes the line prefixes, and
// its prefix order (lower first) agreeing with its compare wherever two prefixes differ.
TEST(LineRecordOrder, IsTheLineOrderInTheEnginesSigns) {
    LineOrder order;
    order.locale = LineLocale::c_locale();
    LineKey second = key_at(1, 0, 1, 0);
    second.order = LineKeyOrder::kText;
    order.keys = {second};
    // The keys are in place before this object is built, so its answers and those of order rest on
    // the same settings.
    const LineRecordOrder records(order);
    EXPECT_TRUE(records.has_prefix());
    EXPECT_TRUE(records.orders_strictly());
    std::vector<std::string> lines = assorted_lines(200);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& a = lines[i];
        const std::string& b = lines[(i * 7 + 3) % lines.size()];
        const int engine = records.compare(a.data(), static_cast<int64_t>(a.size()), b.data(),
                                           static_cast<int64_t>(b.size()));
        // A positive result here means that the first record goes ahead, where compare_lines
        // returns a negative one. Lines "x a" and "x b" give -1 there and 1 here.
        EXPECT_EQ(engine, -compare_lines(order, a.data(), a.size(), b.data(), b.size()));
        const int by_prefix = prefix_order(records.prefix(a.data(), static_cast<int64_t>(a.size())),
                                           records.prefix(b.data(), static_cast<int64_t>(b.size())));
        if (by_prefix != 0) {
            EXPECT_EQ(by_prefix, engine) << a << " vs " << b;
        }
    }
    LineKey month;
    month.order = LineKeyOrder::kMonth;
    order.keys = {month};
    // A month key has no prefix, and the record order must say so too.
    EXPECT_FALSE(LineRecordOrder(order).has_prefix());
}

}  // namespace

namespace {

// Long ASCII lines take their collation prefix from the form of their start only: it must be
// the start of the whole line's form, and order as the lines collate.
TEST(LinePrefixes, TheCollationPrefixOfALongLineIsThatOfTheWholeLine) {
    if (std::setlocale(LC_ALL, "en_US.UTF-8") == nullptr) GTEST_SKIP() << "no en_US.UTF-8";
    // The pieces hold no NUL, since strxfrm below reads a line as a C string and would stop at
    // one.
    const std::vector<std::string> pieces = {"a", "B", "c", "Zz", " ", "-", ".", ",", "1", "09",
                                             "x y", "\t", "  ", "~", "e", "E", "ab", "'"};
    uint64_t state = 7;
    auto next = [&state] {
        // The low bits of such a generator repeat after short periods, so the result is taken from
        // the high ones.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<size_t>(state >> 33);
    };
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i) {
        std::string line;
        // A target of 20 to 79 bytes; the last piece may carry the line past it by up to two.
        const size_t length = 20 + next() % 60;
        while (line.size() < length) line += pieces[next() % pieces.size()];
        lines.push_back(line);
    }
    for (const std::string& line : lines) {
        std::vector<char> form(line.size() * 8 + 64);
        size_t written = strxfrm(form.data(), line.c_str(), form.size());
        // strxfrm returns the length it needs. If that did not fit, the contents of the buffer
        // would be unspecified, so this is checked before they are read.
        ASSERT_LT(written, form.size());
        // Packs the first eight bytes of the form with the first one highest, so that comparing
        // the integers matches comparing the bytes in order. A shorter form is filled up with
        // zeros: the bytes 12 34 alone would give 0x1234000000000000.
        uint64_t whole = 0;
        for (size_t i = 0; i < 8; ++i)
            whole = (whole << 8) | (i < written ? static_cast<unsigned char>(form[i]) : 0u);
        EXPECT_EQ(collation_prefix(line.data(), line.size()), whole) << line;
    }
    LineOrder order;
    order.locale = LineLocale::current();
    int decided = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Every fifth line on this side makes 300 * 60 = 18000 pairs.
        for (size_t j = 0; j < lines.size(); j += 5) {
            uint64_t x = line_prefix(order, lines[i].data(), lines[i].size());
            uint64_t y = line_prefix(order, lines[j].data(), lines[j].size());
            if (x == y) continue;
            ++decided;
            EXPECT_EQ(compare_lines(order, lines[i].data(), lines[i].size(), lines[j].data(),
                                    lines[j].size()),
                      x < y ? -1 : 1)
                << lines[i] << " vs " << lines[j];
        }
    }
    // Guards against prefixes that come out equal for nearly all pairs, where the loop would check
    // next to nothing.
    EXPECT_GT(decided, 1000);
    std::setlocale(LC_ALL, "C");
}

}  // namespace
