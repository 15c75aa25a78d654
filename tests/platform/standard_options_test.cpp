// --help and --version of every program, where each command line takes them: ORDAXOS2 among
// its leading flags only (after the first reply they are replies), ordf32 anywhere among its
// arguments, bytelens before "--", filepick anywhere. They are answered before anything else:
// no banner, no flag message, no input read, nothing written but the answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

enum class Answer { usage, version, none };

struct OptionCase {
    std::string program;
    std::vector<std::string> arguments;
    Answer answer;
    std::string also_shown;  // with Answer::none: what standard output or error holds instead
};

TEST(StandardOptions, AreAnsweredFirstWhereTheCommandLineTakesThem) {
    const OptionCase cases[] = {
        {"ORDAXOS2", {"--help"}, Answer::usage, ""},
        {"ORDAXOS2", {"-Q", "--version"}, Answer::version, ""},
        {"ORDAXOS2", {"-x", "--help"}, Answer::usage, ""},
        {"ORDAXOS2", {"--version", "--help"}, Answer::version, ""},
        {"ORDAXOS2", {"-Q", "X", "--help"}, Answer::none, "ORDAXOS2  Sort/Merge Utility"},
        {"ORDAXOS2", {"--helpme", "-Q", "X"}, Answer::none, "--helpme -- invalid flag\n"},
        {"ordaxos2", {"--version"}, Answer::version, ""},
        {"ordf32", {"--help"}, Answer::usage, ""},
        {"ordf32", {"1", "10", "A", "--version"}, Answer::version, ""},
        {"ordf32", {"-x", "--help"}, Answer::usage, ""},
        {"bytelens", {"--version"}, Answer::version, ""},
        {"bytelens", {"-x", "--help"}, Answer::usage, ""},
        {"bytelens", {"--", "--help"}, Answer::none, "bytelens: cannot open --help: "},
        {"filepick", {"--help"}, Answer::usage, ""},
        {"filepick", {"*.*", "--version", "pick.out"}, Answer::version, ""},
    };
    for (const OptionCase& c : cases) {
        std::string shown = c.program;
        for (const std::string& argument : c.arguments) shown += " " + argument;
        SCOPED_TRACE(shown);
        test_support::TempDir dir;
        test_support::write_file(dir.file("in.txt"), "b\na\n");
        std::vector<std::string> argv = {test_support::binary_path(c.program)};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        // Standard input holds data an ordinary run would read (ordf32) or a reply (the rest).
        auto result = test_support::run_program(argv, "X\n", dir.path());
        std::string name = c.program == "ordaxos2" ? "ORDAXOS2" : c.program;
        switch (c.answer) {
        case Answer::usage:
            EXPECT_EQ(result.exit_code, 0);
            EXPECT_EQ(result.out.rfind("Usage: " + name + " ", 0), 0u) << result.out;
            EXPECT_EQ(result.err, "");
            break;
        case Answer::version:
            EXPECT_EQ(result.exit_code, 0);
            EXPECT_EQ(result.out.rfind(name + " (ORDAX for Linux) ", 0), 0u) << result.out;
            EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "one line";
            EXPECT_EQ(result.err, "");
            break;
        case Answer::none:
            EXPECT_EQ(result.out.find("Usage: "), std::string::npos);
            EXPECT_EQ(result.out.find("(ORDAX for Linux)"), std::string::npos);
            EXPECT_NE((result.out + result.err).find(c.also_shown), std::string::npos)
                << result.out << result.err;
            break;
        }
        auto entries = std::distance(std::filesystem::directory_iterator(dir.path()),
                                     std::filesystem::directory_iterator());
        EXPECT_EQ(entries, 1) << "nothing written beside the input";
    }
}

}  // namespace
