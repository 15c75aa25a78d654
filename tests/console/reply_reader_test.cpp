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

TEST(ReplyReader, OverlongArgumentsAndLinesAreCutNotOverrun) {
    TempDir dir;
    std::string long_line(300, 'x');
    write_file(dir.file("long.txt"), long_line + "\nafter\n");
    std::string file_argument = "@" + dir.file("long.txt");
    std::string long_argument(200, 'y');
    std::vector<std::string> arguments = {"ORDAXOS2", long_argument, file_argument};
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    ask("\xFF");
    parse_arguments(3, argv.data(), 1);
    quiet_mode = 0;
    Replies replies = take(4);
    EXPECT_EQ(replies[0], std::string(126, 'y'));
    EXPECT_EQ(replies[1], std::string(126, 'x'));
    EXPECT_EQ(replies[2], "after");
    EXPECT_EQ(replies[3], file_argument);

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
