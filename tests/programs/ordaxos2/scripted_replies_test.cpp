// Whole jobs given by their replies (arguments, a reply file): a reply a question refuses ends
// the run with status 8 before anything is written, and a reply file of the old system (CR LF
// lines) reads as its replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

using test_support::binary_path;
using test_support::file_exists;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

namespace {

test_support::ProgramResult run_ordax(const TempDir& dir, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{binary_path("ORDAXOS2")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv, "", dir.path(), {}, 60);
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> list;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) list.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return list;
}

// Each of these once ran with exit 0 and wrote a file in no useful order.
TEST(ScriptedReplies, ARefusedReplyEndsTheJobBeforeAnythingIsWritten) {
    const struct {
        const char* what;
        const char* input;
        const char* replies;
    } cases[] = {
        {"a key position past the longest line", "IN.TXT", "S C C IN.TXT OUT.TXT V 4097 1 C A 0"},
        {"a column named where a field number is asked", "IN.CSV",
         "S C C IN.CSV OUT.TXT D hp N D 0"},
        {"no key at all", "IN.TXT", "S C C IN.TXT OUT.TXT V 0"},
        {"an output name of 200 characters", "IN.TXT",
         "S C C IN.TXT OUT.TXT V 1 5 C A 0"},  // the name is put in below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir.file("IN.TXT"), "b line\nc line\na line\n");
        write_file(dir.file("IN.CSV"), "\"b\",3\n\"a\",5\n");
        std::vector<std::string> arguments = {"-Q"};
        for (const std::string& word : words(c.replies)) arguments.push_back(word);
        if (std::string(c.what).find("200") != std::string::npos)
            arguments[5] = std::string(196, 'n') + ".TXT";
        auto result = run_ordax(dir, arguments);
        EXPECT_EQ(result.exit_code, 8) << result.out << result.err;
        EXPECT_FALSE(file_exists(dir.file("OUT.TXT")));
        EXPECT_FALSE(file_exists(dir.file("SORTPARM.DAT")));
    }
}

TEST(ScriptedReplies, AReplyFileWithCrLfLinesReadsAsItsReplies) {
    TempDir dir;
    write_file(dir.file("IN.TXT"), "b line\nc line\na line\n");
    write_file(dir.file("job.rep"), "S\r\nC\r\nC\r\nIN.TXT\r\nOUT.TXT\r\nV\r\n1 1\r\nC A\r\n0\r\n");
    auto result = run_ordax(dir, {"-Q", "@job.rep"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read_file(dir.file("OUT.TXT")), "a line\nb line\nc line\n");
}

}  // namespace
