// The file wrappers and the default user exits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>
#include <string>

#include "console/console_reporter.h"
#include "files/file_access.h"
#include "platform/fault_seams.h"
#include "platform/file_io.h"
#include "tests/support/test_support.h"

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// The leading colon alone marks a user exit, so ":" without a name behind it counts as well. The
// last check makes sure that the name was not taken for a file to create.
TEST(FileAccess, UserExitNamesGiveTheExitChannelAndTouchNothing) {
    EXPECT_EQ(open_input_file(":X", kReadBinaryFlags, console_reporter()), kUserExitChannel);
    EXPECT_EQ(open_input_file(":", kReadBinaryFlags, console_reporter()), kUserExitChannel);
    EXPECT_EQ(create_output_file(":anything", console_reporter()), kUserExitChannel);
    EXPECT_FALSE(test_support::file_exists(":anything"));
}

TEST(FileAccess, CreatingAnExistingFileEmptiesIt) {
    TempDir dir;
    std::string name = dir.file("OUT.DAT");
    write_file(name, "old contents");
    int32_t fd = create_output_file(name.c_str(), console_reporter());
    EXPECT_GE(fd, 1);
    // The new text is shorter than the old on purpose: without the truncation the file would read
    // "new contents" and not "new".
    write_or_fail(fd, "new", 3, " output drive ", console_reporter());
    platform_close(fd);
    EXPECT_EQ(read_file(name), "new");
}

TEST(FileAccessDeathTest, FailuresAreWordedAndEndWithStatus4) {
    TempDir dir;
    std::string missing = dir.file("MISSING.DAT");
    // The expected text is a regular expression matched against the child's standard error, which
    // is why the full stops of the message are escaped.
    EXPECT_EXIT(open_input_file(missing.c_str(), kReadBinaryFlags, console_reporter()),
                testing::ExitedWithCode(4),
                "Unable to open " + missing +
                    " mode 32772\\.  Processing Terminated\\.\nNo such file or directory\n");
    std::string no_directory = dir.file("NO/SUCH/OUT.DAT");
    EXPECT_EXIT(create_output_file(no_directory.c_str(), console_reporter()),
                testing::ExitedWithCode(4),
                "Unable to create .*OUT.DAT\\.  Processing Terminated\\.\nNo such file or directory\n");
    EXPECT_EXIT(
        {
            int32_t fd = create_output_file(dir.file("FULL.DAT").c_str(), console_reporter());
            platform_fail_nth_write(1);
            write_or_fail(fd, "0123456789", 10, " output drive ", console_reporter());
        },
        testing::ExitedWithCode(4), "Output error on  output drive  channel [0-9]+\\.\nNo space left on device\n");
}

// Runs body with standard input from text and returns what it wrote to standard output.
template <typename Body>
std::string with_console(const TempDir& dir, const std::string& text, Body body) {
    // Input is put in place before the body runs, and each call uses the same two files in dir, so
    // a second call in a test sees only its own input and output.
    test_support::feed_standard_input(dir.file("in.txt"), text);
    test_support::StdoutCapture capture(dir.file("out.txt"));
    body();
    return capture.finish();
}

TEST(DefaultUserExits, ConsoleRecordsInAndOut) {
    TempDir dir;
    char buffer[16];
    std::vector<int> lengths;
    // A record's length includes its terminating null: "abc" gives 4 and "later" gives 6. A line
    // starting with ^Z, an empty line and the end of input each give -1, yet a call after the
    // first two goes on with the next line.
    std::string shown = with_console(dir, "abc\n\x1A rest\n\nlater\n", [&] {
        lengths.push_back(user_input_exit(buffer, sizeof buffer));
        lengths.push_back(user_input_exit(buffer, sizeof buffer));
        lengths.push_back(user_input_exit(buffer, sizeof buffer));
        lengths.push_back(user_input_exit(buffer, sizeof buffer));
        lengths.push_back(user_input_exit(buffer, sizeof buffer));
    });
    EXPECT_EQ(lengths, (std::vector<int>{4, -1, -1, 6, -1}));  // ^Z line, empty line, end of input
    // Five calls show the notice once.
    EXPECT_EQ(shown,
              "\r\n\n\aUser i/p subroutine has not been linked.\n"
              "You may enter data from the console.  Use a null line or ^Z to\n"
              "Indicate End of Data.  Type ^BREAK to Quit.\n");

    // A positive length writes that many bytes as they are, nulls included. Lengths 0 and -1 both
    // write up to the terminating null, and a null pointer marks the end of the data and writes
    // ^Z.
    std::string written = with_console(dir, "", [] {
        user_output_exit("a\0b\x01z", 5);
        user_output_exit("line", 0);
        user_output_exit("delimited,line", -1);
        user_output_exit(nullptr, -1);
    });
    // The length 6 covers the five bytes and the newline added to them; without it the string
    // would stop at the embedded null.
    EXPECT_EQ(written, std::string("\r\n\n\aUser output subroutine has not been linked.\n"
                                   "Output will be printed on console.\n") +
                           std::string("a\0b\x01z\n", 6) + "line\ndelimited,line\n\x1A");
}

TEST(DefaultUserExits, ALongLineIsCutToTheRoomGiven) {
    TempDir dir;
    // The function is told of 8 bytes only. The other 8 keep their # marks unless it writes too
    // far.
    char buffer[8 + 8];
    std::memset(buffer, '#', sizeof buffer);
    int length = 0;
    with_console(dir, "0123456789abcdef\nnext\n", [&] { length = user_input_exit(buffer, 8); });
    // The room includes the terminating null, so seven characters of the line are kept and the
    // length is 7 + 1.
    EXPECT_EQ(length, 8);
    EXPECT_STREQ(buffer, "0123456");
    EXPECT_EQ(buffer[8], '#');  // nothing written past the room
}

}  // namespace
