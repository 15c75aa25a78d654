// The help pages: 22 lines a page, form feeds, 7-bit text, CR LF lines, a missing file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dialog/help_file.h"
#include "tests/dialog/dialog_fixture.h"

namespace {

// Runs show_help_file on small files written to the test's directory and compares all that it
// prints. A page ends after 22 lines or at a form feed, and its prompt then takes one line from
// standard input, so replies are typed before the call. The last test reads the shipped help text
// itself and checks that its own form feeds come before the line limit does.
const std::string kPrompt = "\n\nPlease Press Return";

// Lines "line 1\n" to "line n\n" from first on.
std::string numbered_lines(int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// The same lines with the last line end left off, as a page shows them before its prompt.
std::string page_of(int first, int last) {
    std::string text = numbered_lines(first, last);
    // The prompt begins with two line ends of its own, so the page's last one is not expected
    // before it. The range must hold at least one line for pop_back.
    text.pop_back();
    return text;
}

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

struct HelpCase {
    const char* what;
    std::string file;      // contents of the help file
    std::string expected;  // standard output
};

using HelpFile = DialogTest;

TEST_F(HelpFile, PagesOfTwentyTwoLinesAndFormFeeds) {
    const HelpCase cases[] = {
        {"30 lines", numbered_lines(1, 30), page_of(1, 22) + kPrompt + numbered_lines(23, 30)},
        {"21 lines", numbered_lines(1, 21), numbered_lines(1, 21)},
        {"22 lines", numbered_lines(1, 22), page_of(1, 22) + kPrompt},
        {"50 lines", numbered_lines(1, 50),
         page_of(1, 22) + kPrompt + page_of(23, 44) + kPrompt + numbered_lines(45, 50)},
        {"form feed", "a\nb\n\fc\n", "a\nb\n" + kPrompt + "c\n"},
        {"form feed restarts the count", "a\n\f" + numbered_lines(1, 23),
         "a\n" + kPrompt + page_of(1, 22) + kPrompt + "line 23\n"},
        {"form feeds in a row", "\f\f", kPrompt + kPrompt},
        {"top bit cleared", "\xC1\xE2\xB1\n", "Ab1\n"},
        {"top bit cleared makes a form feed", "x\x8Cy", "x" + kPrompt + "y"},
        {"CR LF is one line end", "a\r\nb\r\n", "a\nb\n"},
        {"lone CR kept", "a\rb\r", "a\rb\r"},
        {"CR LF lines count", repeated("r\r\n", 23), repeated("r\n", 21) + "r" + kPrompt + "r\n"},
    };
    for (const HelpCase& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::write_file(dir.file("TEST.HLP"), c.file);
        // Four empty lines are more than enough, as no case shows more than two prompts.
        type("\n\n\n\n");
        Captured shown = capture([] { show_help_file("TEST.HLP"); });
        EXPECT_EQ(shown.out, c.expected);
        EXPECT_EQ(shown.err, "");
    }
}

TEST_F(HelpFile, EachPromptReadsOneLineOfInput) {
    test_support::write_file(dir.file("TEST.HLP"), numbered_lines(1, 50));
    type("first\nsecond\nleft over\n");
    capture([] { show_help_file("TEST.HLP"); });
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, stdin), nullptr);
    EXPECT_STREQ(line, "left over\n");
}

// The file on disk has a lower case name and is asked for in upper case.
TEST_F(HelpFile, TheFileIsFoundWhateverTheCaseOfItsName) {
    test_support::write_file(dir.file("test.hlp"), "found\n");
    Captured shown = capture([] { show_help_file("TEST.HLP"); });
    EXPECT_EQ(shown.out, "found\n");
}

// Both lines of the message go to standard error and no prompt appears, so a missing file needs no
// reply.
TEST_F(HelpFile, AMissingFileIsNamedOnStandardError) {
    Captured shown = capture([] { show_help_file("NOHELP.HLP"); });
    EXPECT_EQ(shown.out, "");
    EXPECT_EQ(shown.err, "Help not available.\nIs the file: NOHELP.HLP on your logged drive?\n");
}

TEST_F(HelpFile, ShippedHelpHasSeveralPagesOfSevenBitText) {
    std::string text = test_support::read_file(test_support::source_path("dialog/ORDAXOS2.HLP"));
    // Form feeds separate pages, so the count starts at one for the text before the first of them.
    int pages = 1, lines = 0;
    for (char c : text) {
        ASSERT_EQ(static_cast<unsigned char>(c) & 0x80, 0);
        if (c == '\f') {
            ++pages;
            lines = 0;
        } else if (c == '\n') {
            ++lines;
            // A page of 22 or more lines would get a prompt of its own before its form feed.
            ASSERT_LT(lines, 22) << "page " << pages;
        }
    }
    EXPECT_GE(pages, 6);
    for (const char* topic : {"ORDAX_DRIVE_", "-R", "@FILE", "user_input_exit", "delimited records",
                              "descending", "packed decimal"})
        EXPECT_NE(text.find(topic), std::string::npos) << topic;
}

}  // namespace
