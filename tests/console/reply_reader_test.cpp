// The reply reader: type-ahead, markers, arguments and reply files, saving the pending replies.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/ask.h"
#include "job/settings.h"
#include "tests/support/test_support.h"

using test_support::TempDir;
using test_support::write_file;

namespace {

void feed_console(const TempDir& dir, const std::string& text) {
    test_support::feed_standard_input(dir.file("console.txt"), text);
}

std::vector<std::string> take(int n, const char* prompt = "? ") {
    std::vector<std::string> replies;
    for (int i = 0; i < n; ++i) replies.emplace_back(ask(prompt));
    return replies;
}

using Replies = std::vector<std::string>;

TEST(ReplyReader, TypedLineAnswersTheFollowingQuestionsWithoutShowingThem) {
    TempDir dir;
    ask("\xFF");
    feed_console(dir, "S C D\nnext\n");
    test_support::StdoutCapture capture(dir.file("stdout.txt"));
    Replies replies = take(4, "Q> ");
    std::string shown = capture.finish();
    EXPECT_EQ(replies, (Replies{"S", "C", "D", "next"}));
    EXPECT_EQ(shown, "Q> Q> ");  // asked at the first and the fourth question only
}

TEST(ReplyReader, BlanksSeparateRepliesTabsDoNot) {
    TempDir dir;
    ask("\xFF   one    two\tthree  ");
    EXPECT_EQ(take(2), (Replies{"one", "two\tthree"}));
    feed_console(dir, "   \n");
    EXPECT_EQ(std::string(ask("? ")), "");  // only spaces: an empty reply
}

TEST(ReplyReader, AppendAddsBehindThePendingOnesAndReturnsThem) {
    ask("\xFF" "a b");
    EXPECT_EQ(std::string(ask("?")), "a");
    EXPECT_EQ(std::string(ask("\xFE" "c")), "b c");
    EXPECT_EQ(take(2), (Replies{"b", "c"}));
}

TEST(ReplyReader, SavedRepliesAreCutAtAReplyBoundary) {
    std::string text = "\xFF";
    for (int i = 0; i < 30; ++i) text += "word" + std::to_string(i % 10) + " ";  // 180 characters
    ask(text.c_str());
    char saved[kSavedRepliesSize];
    save_pending_replies(saved);
    std::string kept(saved);
    ASSERT_LE(kept.size(), 126u);
    EXPECT_EQ(kept.back(), ' ');
    EXPECT_EQ(kept.size() % 6, 0u);  // whole "wordN " replies only
    EXPECT_EQ(kept.substr(0, 12), "word0 word1 ");

    ask("\xFF");
    save_pending_replies(saved);
    EXPECT_STREQ(saved, " ");  // nothing pending: a single blank, which restores as nothing
    ask((std::string("\xFF") + saved).c_str());
    TempDir dir;
    feed_console(dir, "typed\n");
    EXPECT_EQ(std::string(ask("? ")), "typed");
}

TEST(ReplyReader, ReplyFileLinesComeFirstThenTheArgumentItself) {
    TempDir dir;
    write_file(dir.file("replies.txt"), "S\nC D\n");
    std::string file_argument = "@" + dir.file("replies.txt");
    std::vector<std::string> arguments = {"ORDAXOS2", file_argument, "in.dat"};
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    ask("\xFF");
    quiet_mode = 0;
    parse_arguments(3, argv.data(), 1);
    EXPECT_EQ(quiet_mode, 1);
    EXPECT_EQ(take(5), (Replies{"S", "C", "D", file_argument, "in.dat"}));
    quiet_mode = 0;
}

// A reply given ahead that would be cut (a 200-character output name once lost its ".TXT"
// this way) or lost (more than the pending replies hold, a reply file that never ends) ends
// the run with status 8 before any question, instead of shifting the replies after it.
TEST(ReplyReaderDeathTest, RepliesGivenAheadThatWouldBeCutEndTheRun) {
    TempDir dir;
    write_file(dir.file("long.txt"), std::string(127, 'x') + "\nafter\n");
    std::string many_lines;
    for (int i = 0; i < 70; ++i) many_lines += "reply" + std::to_string(100 + i) + "\n";
    write_file(dir.file("many.txt"), many_lines);
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {"an argument of 127 characters", {std::string(127, 'y')},
         "A reply longer than 126 characters cannot be taken: \"y+\\.\\.\\.\"\\.  Processing "
         "Terminated\\.\n$"},
        {"a reply file line of 127 characters", {"@" + dir.file("long.txt")},
         "A reply longer than 126 characters cannot be taken"},
        {"a reply file that never ends", {"@/dev/zero"},
         "The reply file is longer than the 1024 bytes replies may hold: \"/dev/zero\""},
        {"more replies than the pending text holds", {"@" + dir.file("many.txt"), "@" + dir.file("many.txt")},
         "The replies do not fit in 1024 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = {"ORDAXOS2"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        EXPECT_EXIT(
            {
                ask("\xFF");
                parse_arguments(static_cast<int>(argv.size()), argv.data(), 1);
            },
            testing::ExitedWithCode(8), c.message);
    }
}

// Arguments and reply-file lines up to 126 characters are taken whole; a reply file's lines
// may end in CR LF, the CR belonging to the line end; a typed line is cut to the buffer.
TEST(ReplyReader, RepliesUpToTheirLimitAreTakenWhole) {
    TempDir dir;
    write_file(dir.file("job.rep"), "S\r\nC C\r\n" + std::string(126, 'x') + "\r\nlast\r");
    std::string file_argument = "@" + dir.file("job.rep");
    std::string long_argument(126, 'y');
    std::vector<std::string> arguments = {"ORDAXOS2", long_argument, file_argument};
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    ask("\xFF");
    parse_arguments(3, argv.data(), 1);
    quiet_mode = 0;
    Replies replies = take(7);
    EXPECT_EQ(replies[0], long_argument);
    EXPECT_EQ(replies[1], "S");
    EXPECT_EQ(replies[2], "C");
    EXPECT_EQ(replies[3], "C");
    EXPECT_EQ(replies[4], std::string(126, 'x'));
    EXPECT_EQ(replies[5], "last");
    EXPECT_EQ(replies[6], file_argument);

    feed_console(dir, std::string(5000, 'z') + " tail\n");
    std::string reply = ask("? ");
    EXPECT_EQ(reply, std::string(1023, 'z'));
}

TEST(ReplyReader, PendingTextNeverOverrunsTheBuffer) {
    ask("\xFF");
    for (int i = 0; i < 50; ++i) ask(("\xFE" + std::string(100, 'a' + i % 26)).c_str());
    std::string pending = ask("\xFE");
    EXPECT_LT(pending.size(), 1024u);
    EXPECT_EQ(std::string(ask("?")), std::string(100, 'a'));
}

TEST(ReplyReaderDeathTest, EndOfInputAtAQuestionStopsWithStatus8) {
    TempDir dir;
    EXPECT_EXIT(
        {
            ask("\xFF");
            feed_console(dir, "");
            ask("Question: ");
        },
        testing::ExitedWithCode(8), "No more replies");
}

}  // namespace
