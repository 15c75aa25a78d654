// ordax's command line read into its options: keys and their inherited letters, the obsolete
// +POS1 -POS2 forms under each standard version, and operands among the options.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "programs/ordax/ordax_options.h"

namespace {

ParsedOptions parse(const std::string& line, OptionEnvironment environment = {}) {
    std::vector<std::string> words = {"ordax"};
    std::istringstream in(line);
    std::string word;
    while (in >> word) words.push_back(word);
    return parse_ordax_arguments(words, environment);
}

// A key written back in the -k form, counted from 1, with its letters: a readable check of
// everything the parser put into it.
std::string describe(const LineKey& key) {
    std::string text = std::to_string(key.start_field + 1) + "." +
                       std::to_string(key.start_char + 1) + (key.skip_start_blanks ? "b" : "");
    if (key.end_field == kLineEnd) {
        text += ",$";
    } else {
        text += "," + std::to_string(key.end_field + 1) + "." + std::to_string(key.end_char) +
                (key.skip_end_blanks ? "b" : "");
    }
    static const char* kOrders[] = {"", "n", "g", "h", "M", "V", "R"};
    text += std::string(" ") + kOrders[static_cast<int>(key.order)];
    if (key.fold_case) text += "f";
    if (key.dictionary) text += "d";
    if (key.ignore_nonprinting) text += "i";
    if (key.reverse) text += "r";
    return text;
}

std::string describe_keys(const OrdaxOptions& options) {
    std::string text;
    for (const LineKey& key : options.keys) text += (text.empty() ? "" : " | ") + describe(key);
    return text;
}

struct KeyCase {
    const char* line;
    const char* keys;
};

const KeyCase kKeyCases[] = {
    {"", ""},                                // no key, no ordering: whole lines
    {"-r", ""},                              // -r alone reverses the whole lines
    {"-f", "1.1,$ f"},                       // another global option makes a whole-line key
    {"-b", "1.1b,$ "},
    {"-k2,2", "2.1,2.0 "},
    {"-k2.3,4.5", "2.3,4.5 "},
    {"-k2b,3b", "2.1b,3.0b "},                // b on each end for itself
    {"-k1.2,1.0", "1.2,1.0 "},               // .0 at the end: the whole field
    {"-n -k2,2 -k3,3r", "2.1,2.0 n | 3.1,3.0 r"},  // a key with letters takes no global one
    {"-b -k2,2", "2.1b,2.0b "},              // a global b goes to both ends
    {"-nr -k2b,2", "2.1b,2.0 "},             // b is a letter of its own: nothing inherited
    {"-k2,2n -r", "2.1,2.0 n"},
    {"-k1,1fd", "1.1,1.0 fd"},
    {"-di", "1.1,$ d"},                      // d outweighs i
    {"--sort=month -f", "1.1,$ Mf"},
    {"--sort=h", "1.1,$ h"},
    {"+1", "2.1,$ "},                        // +POS1 counts from 0
    {"+1.2 -3", "2.3,3.0 "},                 // -3: to the end of field 3 counted from 0
    {"+1.2 -3.4", "2.3,4.4 "},
    {"+0 -0", "1.1,1.0 "},
    {"+2n -3r", "3.1,3.0 nr"},
    {"-k 18446744073709551616", "9223372036854775807.1,$ "},  // beyond every line
};

TEST(OrdaxOptions, KeysAndTheirLetters) {
    for (const KeyCase& c : kKeyCases) {
        ParsedOptions parsed = parse(c.line);
        ASSERT_EQ(parsed.status, 0) << c.line << ": " << parsed.message;
        EXPECT_EQ(describe_keys(parsed.options), c.keys) << c.line;
    }
}

TEST(OrdaxOptions, ObsoleteKeysFollowTheStandardVersion) {
    OptionEnvironment posix2001;
    posix2001.posix2_version = 200112;
    ParsedOptions alone = parse("+1", posix2001);
    EXPECT_TRUE(alone.options.keys.empty());
    EXPECT_EQ(alone.options.inputs, std::vector<std::string>{"+1"});
    // A -POS2 after it makes it a key under every version but with POSIXLY_CORRECT.
    ParsedOptions with_end = parse("+1 -2", posix2001);
    EXPECT_EQ(describe_keys(with_end.options), "2.1,2.0 ");
    OptionEnvironment strict = posix2001;
    strict.posixly_correct = true;
    // +1 is then a file, and every word after the first file is one too.
    EXPECT_EQ(parse("+1 -2", strict).options.inputs, (std::vector<std::string>{"+1", "-2"}));
    // No valid position: a file.
    EXPECT_EQ(parse("+a").options.inputs, std::vector<std::string>{"+a"});
    EXPECT_EQ(parse("-- +1").options.inputs, std::vector<std::string>{"+1"});
}

TEST(OrdaxOptions, OperandsAmongOptions) {
    ParsedOptions mixed = parse("a -r b");
    EXPECT_EQ(mixed.options.inputs, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(mixed.options.reverse);
    OptionEnvironment strict;
    strict.posixly_correct = true;
    ParsedOptions posix = parse("a -r b", strict);
    EXPECT_EQ(posix.options.inputs, (std::vector<std::string>{"a", "-r", "b"}));
    EXPECT_FALSE(posix.options.reverse);
    ParsedOptions output = parse("a -o out", strict);  // -o still reads after an operand
    EXPECT_EQ(output.options.inputs, std::vector<std::string>{"a"});
    EXPECT_EQ(output.options.output, std::string("out"));
}

TEST(OrdaxOptions, SizesCountsAndModes) {
    struct Case {
        const char* line;
        uint64_t bytes;
        bool percent;
    };
    const Case sizes[] = {{"-S 1", 1024, false},       {"-S 1b", 1, false},
                          {"-S 2k", 2048, false},      {"-S 3M", 3u << 20, false},
                          {"-S 1G", 1ull << 30, false}, {"-S 8E", 8ull << 60, false},
                          {"-S 50%", 50, true},        {"-S0", 0, false}};
    for (const Case& c : sizes) {
        ParsedOptions parsed = parse(c.line);
        ASSERT_EQ(parsed.status, 0) << c.line << ": " << parsed.message;
        EXPECT_EQ(parsed.options.buffer_size.bytes, c.bytes) << c.line;
        EXPECT_EQ(parsed.options.buffer_size.percent, c.percent) << c.line;
    }
    EXPECT_EQ(parse("-c").options.check, CheckMode::kDiagnose);
    EXPECT_EQ(parse("--check=s").options.check, CheckMode::kQuiet);
    EXPECT_EQ(parse("--check=diag").options.check, CheckMode::kDiagnose);
    EXPECT_EQ(parse("-t \\0").options.separator, 0);
    EXPECT_EQ(parse("--field-separator=:").options.separator, ':');
    EXPECT_EQ(parse("--parallel=4").options.parallel, 4u);
    EXPECT_EQ(parse("-T a -T b").options.temporary_directories,
              (std::vector<std::string>{"a", "b"}));
    OptionEnvironment few_files;
    few_files.open_file_limit = 20;
    EXPECT_EQ(parse("--batch-size=17", few_files).status, 0);
    ParsedOptions too_many = parse("--batch-size=18", few_files);
    EXPECT_EQ(too_many.status, 2);
    EXPECT_NE(too_many.message.find("with current rlimit is 17"), std::string::npos);
}

TEST(OrdaxOptions, QuotingOfNamesAndTexts) {
    struct Case {
        const char* text;
        const char* as_name;
        const char* as_text;
    };
    const Case cases[] = {
        {"plain.txt", "plain.txt", "'plain.txt'"},
        {"a b", "'a b'", "'a b'"},
        {"a'b", "\"a'b\"", "'a\\'b'"},
        {"a'b$c", "'a'\\''b$c'", "'a\\'b$c'"},
        {"a\tb", "'a'$'\\t''b'", "'a\\tb'"},
        {"~x", "'~x'", "'~x'"},
        {"x~", "x~", "'x~'"},
        {"a\\b", "'a\\b'", "'a\\\\b'"},
        {"", "''", "''"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quote_file_name(c.text), c.as_name) << c.text;
        EXPECT_EQ(quote_text(c.text, false), c.as_text) << c.text;
    }
    EXPECT_EQ(quote_text("1\xc3\xa9", true), "\u20181\xc3\xa9\u2019");
    EXPECT_EQ(quote_text("1\xc3", true), "\u20181\\303\u2019");
    EXPECT_EQ(quote_file_name("b", true), "'b'");
}

}  // namespace

namespace {

// What --debug is told about the command line: the global letters no key takes, a -r only the
// last resort takes, and the -k form of each obsolete key (by its fields, as sort(1) words it).
TEST(OrdaxOptions, NotesForDebug) {
    struct Case {
        const char* line;
        const char* ignored;
        bool reverse_note;
        const char* obsolete;
    };
    const Case cases[] = {
        {"-n -k1,1r", "n", false, ""},
        {"-bf -k1,1n", "bf", false, ""},
        {"-rn -k1,1n", "", true, ""},      // n is the key's own; r only for the last resort
        {"-s -r -f -k1,1n", "fr", false, ""},  // no last resort: r is ignored too
        {"-s -r -V -k1,1n", "rV", false, ""},
        {"-k1,1r -r", "", false, ""},
        {"-b -k1,1 -k2,2n", "", false, ""},  // a key took the globals: nothing is ignored
        {"-n", "", false, ""},
        {"-b -n -d -k2.4bf", "bdn", false, ""},  // the key skips blanks at its start only
        {"-b -k2b,3b", "", false, ""},
        {"-i -d -k1,1n", "d", false, ""},  // d takes the place of i
        {"+1", "", false, "obsolescent key '+1' used; consider '-k 2' instead"},
        {"+1.2 -3.4", "", false, "obsolescent key '+1 -4' used; consider '-k 2,4' instead"},
    };
    for (const Case& c : cases) {
        ParsedOptions parsed = parse(c.line);
        ASSERT_EQ(parsed.status, 0) << c.line;
        EXPECT_EQ(parsed.options.ignored_letters, c.ignored) << c.line;
        EXPECT_EQ(parsed.options.reverse_only_last_resort, c.reverse_note) << c.line;
        std::string obsolete;
        for (const std::string& note : parsed.options.obsolete_notes) obsolete += note;
        EXPECT_EQ(obsolete, c.obsolete) << c.line;
    }
    EXPECT_TRUE(parse("-n").options.whole_line_key);
    EXPECT_FALSE(parse("-k1n").options.whole_line_key);
}

}  // namespace
