// Free-space checks, the output and work disk prompts with replies on standard input, and the
// final-pass placement of the output file.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "files/drive_space.h"
#include "job/sort_params.h"
#include "platform/file_names.h"
#include "programs/ordaxos2/saved_job.h"
#include "tests/support/test_support.h"

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// The shift is made on a 64-bit one, since shifting a plain int by 50 would be undefined. The
// value is 1,125,899,906,842,624.
constexpr int64_t kPetabyte = int64_t{1} << 50;  // more than any drive here has

// As the directory does not exist, the free space reported for its drive is 0, which gives the
// shortage messages below a fixed number to compare with.
const char* const kNoRoomDirectory = "/nonexistent-ordax-drive";  // a drive without room

// Drives D (room: a temporary directory) and N (no room) for each test; replies come from a
// file put in place of standard input.
class DriveSpace : public testing::Test {
protected:
    // Each ORDAX_DRIVE_ variable maps a drive letter to a directory. sort_params is a global
    // shared by the tests, so it is cleared here to keep one test's settings from reaching the
    // next; the defaults are a fixed disk with both work levels on D.
    void SetUp() override {
        setenv("ORDAX_DRIVE_D", room_.path().c_str(), 1);
        setenv("ORDAX_DRIVE_E", other_.path().c_str(), 1);
        setenv("ORDAX_DRIVE_N", kNoRoomDirectory, 1);
        std::memset(&sort_params, 0, sizeof sort_params);
        sort_params.hard_disk = 1;
        sort_params.level1_drive = 'D';
        sort_params.level2_drive = 'D';
    }
    // The environment outlives the fixture while its temporary directories do not, so mappings
    // left set would lead to directories that are gone.
    void TearDown() override {
        unsetenv("ORDAX_DRIVE_D");
        unsetenv("ORDAX_DRIVE_E");
        unsetenv("ORDAX_DRIVE_N");
    }

    // Replaces standard input by the given reply lines.
    void replies(const std::string& lines) {
        // Reopening the stream also drops what an earlier case left unread. The ASSERT leaves only
        // this helper when it fails, not the test that called it.
        write_file(replies_.file("replies"), lines);
        ASSERT_NE(std::freopen(replies_.file("replies").c_str(), "r", stdin), nullptr);
    }

    // The reply lines not read yet.
    std::string unread() {
        // This reads to the end of the input, so a later prompt in the same test needs a new call
        // of replies. The int keeps EOF distinct from every byte value.
        std::string rest;
        for (int c = std::getchar(); c != EOF; c = std::getchar()) rest += static_cast<char>(c);
        return rest;
    }

    struct Shown {
        std::string out;
        std::string err;
    };
    // Both streams are captured around the call because the prompts go to standard output and the
    // shortage messages to standard error, and the tests check them separately.
    template <typename F>
    Shown capture(F call) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        call();
        Shown shown;
        shown.out = testing::internal::GetCapturedStdout();
        shown.err = testing::internal::GetCapturedStderr();
        return shown;
    }

    TempDir room_;
    TempDir other_;
    TempDir replies_;
};

const std::string kOutputPrompt =
    "Enter a new disk drive letter for the output file -OR-\r\n"
    "Press BREAK to quit ORDAX without writing the output file.: ";

std::string mount_line(char drive) {
    return std::string("Mount the output disk on drive ") + drive + " and press RETURN. -OR-\r\n";
}

// These lines end in a bare LF, unlike the prompts with their CR LF. Comparisons are exact, so the
// difference has to be kept.
std::string shortage(char drive, int64_t needed, int64_t free_bytes) {
    return std::string("Not enough space on drive ") + drive + ".\nYou need " +
           std::to_string(needed) + " bytes and have only " + std::to_string(free_bytes) +
           " bytes.\n";
}

TEST_F(DriveSpace, CheckReportsAShortageInThreeLines) {
    int result = 0;
    Shown shown = capture([&] { result = check_drive_space('D', 1000, 0, ""); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shown.err, "");

    shown = capture([&] { result = check_drive_space('N', 1000, 0, ""); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(shown.err, shortage('N', 1000, 0));

    // The third argument is the size of an output file that already exists. When it is not 0, the
    // shortage is preceded by a line with the file's name and size.
    shown = capture([&] { result = check_drive_space('N', 1000, 77, "N:OUT.DAT"); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(shown.err, "N:OUT.DAT is allocated at 77 bytes.\n" + shortage('N', 1000, 0));

    const int64_t free_bytes = drive_free_space('D');
    shown = capture([&] { result = check_drive_space('D', kPetabyte, 0, ""); });
    EXPECT_EQ(result, 0);
    // Only the needed size is compared here, since the free space of a real drive can change
    // between two measurements.
    EXPECT_NE(shown.err.find("You need " + std::to_string(kPetabyte) + " bytes"), std::string::npos);
    EXPECT_GT(free_bytes, 0);
}

TEST_F(DriveSpace, OutputPromptAsksOnlyWhenTheDriveIsShortOnFixedDisks) {
    struct Case {
        const char* what;
        int hard_disk;
        char drive;
        std::string replies;
        std::string out;    // what the prompt shows
        char agreed;        // drive finally agreed
        std::string unread; // replies left
    };
    // Only the first character of a reply line counts, in either case, and the rest of the line is
    // dropped: "e rest" gives E and leaves "X". An empty line or the digit 7 on a short fixed disk
    // repeats the prompt, hence three prompts for three replies. On diskettes the mount line comes
    // even when there is room, and an empty reply means the disk is in place; drive N then fails
    // the check again, so its mount line appears twice before D is named.
    const Case cases[] = {
        {"fixed disk with room", 1, 'D', "E\n", "", 'D', "E\n"},
        {"fixed disk too small, another drive named", 1, 'N', "e rest\nX\n", kOutputPrompt, 'E',
         "X\n"},
        {"fixed disk too small, empty reply tries again", 1, 'N', "\n7\nD\n",
         kOutputPrompt + kOutputPrompt + kOutputPrompt, 'D', ""},
        {"diskette with room: mounted and accepted", 0, 'D', "\nZ\n",
         mount_line('D') + kOutputPrompt, 'D', "Z\n"},
        {"diskette: a letter moves the output", 0, 'D', "e\nZ\n", mount_line('D') + kOutputPrompt,
         'E', "Z\n"},
        {"diskette too small", 0, 'N', "\nD\n",
         mount_line('N') + kOutputPrompt + mount_line('N') + kOutputPrompt, 'D', ""},
    };
    for (const Case& c : cases) {
        replies(c.replies);
        char drive = c.drive;
        char name[kNameSize];
        // The name starts on the same drive as the variable, and the prompt must change both
        // together; the checks on drive and name below would show them drifting apart.
        std::snprintf(name, sizeof name, "%c:OUT.DAT", c.drive);
        const Shown shown =
            capture([&] { prompt_output_disk(drive, 100, name, kNameSize, c.hard_disk); });
        EXPECT_EQ(shown.out, c.out) << c.what;
        EXPECT_EQ(drive, c.agreed) << c.what;
        EXPECT_EQ(name, std::string(1, c.agreed) + ":OUT.DAT") << c.what;
        EXPECT_EQ(unread(), c.unread) << c.what;
        if (c.drive == 'N') EXPECT_NE(shown.err.find(shortage('N', 100, 0)), std::string::npos);
        else EXPECT_EQ(shown.err, "") << c.what;
    }
}

TEST_F(DriveSpace, AnExistingOutputFileCountsAsFreeSpace) {
    // Mounting needs root and may still be refused, for instance in a container, so there is a
    // second way to skip below.
    SKIP_UNLESS_ROOT("mounting a small file system");
    TempDir small;
    if (mount("tmpfs", small.path().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    setenv("ORDAX_DRIVE_S", small.path().c_str(), 1);
    // The file is written before the free space is measured, so free_bytes no longer includes its
    // 32768 bytes.
    write_file(small.file("OUT.DAT"), std::string(32768, 'x'));
    const int64_t free_bytes = drive_free_space('S');
    // The file's bytes make up the difference: no prompt.
    replies("");
    char drive = 'S';
    char name[kNameSize] = "S:OUT.DAT";
    // Less the file's own bytes, the need is free_bytes + 30000 - 32768, which is 2768 below the
    // free space.
    Shown shown =
        capture([&] { prompt_output_disk(drive, free_bytes + 30000, name, kNameSize, 1); });
    EXPECT_EQ(shown.out, "");
    EXPECT_EQ(shown.err, "");
    // Not even with them: the shortage names the file and its size.
    replies("D\n");
    shown = capture([&] { prompt_output_disk(drive, free_bytes + 40000, name, kNameSize, 1); });
    EXPECT_EQ(shown.out, kOutputPrompt);
    // Now the need is free_bytes + 40000 - 32768, or 7232 more than is free. The message gives
    // this reduced need, not the full size asked for.
    EXPECT_EQ(shown.err, "S:OUT.DAT is allocated at 32768 bytes.\n" +
                             shortage('S', free_bytes + 40000 - 32768, free_bytes));
    EXPECT_STREQ(name, "D:OUT.DAT");
    // TearDown does not know drive S, so it is unset here, and the file system is unmounted before
    // the temporary directory below it goes away.
    unsetenv("ORDAX_DRIVE_S");
    umount(small.path().c_str());
}

TEST_F(DriveSpace, WorkDiskPromptAsksForAnotherDriveUntilOneHasRoom) {
    const std::string ask = "Enter new drive letter for merge work files or press BREAK to quit: ";
    struct Case {
        char drive;
        std::string replies;
        std::string out;
        char agreed;
    };
    // In the last case the empty line, the # and the letter n, whose drive is still short, each
    // lead to another question, and e ends it: four replies, four questions.
    const Case cases[] = {
        {'D', "E\n", "", 'D'},
        {'N', "d\n", ask, 'D'},
        {'N', "\n#\nn\ne\n", ask + ask + ask + ask, 'E'},
    };
    for (const Case& c : cases) {
        replies(c.replies);
        char drive = c.drive;
        const Shown shown = capture([&] { prompt_work_disk(drive, 100, 1); });
        EXPECT_EQ(shown.out, c.out) << c.replies;
        EXPECT_EQ(drive, c.agreed) << c.replies;
    }
    // Diskettes with room: nothing is asked.
    replies("Y\n");
    // This differs from the output prompt, which asks for the disk to be mounted even when the
    // diskette has room.
    char drive = 'D';
    EXPECT_EQ(capture([&] { prompt_work_disk(drive, 100, 0); }).out, "");
    EXPECT_EQ(unread(), "Y\n");
}

TEST_F(DriveSpace, DisketteWorkPromptRepeatsUntilTheDiskHasRoom) {
    // The drive never gains room here: each answer leads to a new check and the same
    // question, until standard input ends the run.
    const std::string out_file = replies_.file("shown");
    // The question appears once at the start and once after each of the two replies, Y and N
    // alike, which makes three; the next read finds the end of the input and ends the run with
    // status 8.
    replies("Y\nN\n");
    // EXPECT_EXIT runs the block in a child process and matches only its standard error. Standard
    // output is therefore sent to a file, which the parent reads afterwards; the parent's own
    // stream is not touched.
    EXPECT_EXIT(
        {
            std::freopen(out_file.c_str(), "w", stdout);
            char drive = 'N';
            prompt_work_disk(drive, 100, 0);
        },
        testing::ExitedWithCode(8), "No more replies on standard input");
    const std::string message =
        "\a\r\nReplace diskette on drive N with a merge work disk.\r\n"
        "This disk will hold merge work files.\r\n"
        "Does drive N contain a merge work disk? (Y or N): \n";
    EXPECT_EQ(read_file(out_file), message + message + message);
}

TEST_F(DriveSpace, FinalPassPlacement) {
    struct Case {
        const char* what;
        int hard_disk;
        char level1, level2;
        // The pass can be the final one only when the strings left do not exceed the merge order:
        // 9 strings with order 9 pass, 10 do not.
        int strings, merge_order;
        // This is the drive the pass writes to. With diskettes the other level's drive holds the
        // strings being read.
        char pass_drive;
        const char* output;
        std::string replies;
        int final_pass;
        const char* slot;         // the name the final pass writes ("" not final)
        const char* output_after;
    };
    // With diskettes D and E, a pass writing to D reads from E, so an output on E has to wait for
    // another pass; when the pass writes to E, the same output is accepted after the empty reply
    // to the mount prompt. The star becomes C, which is neither work drive, so it can be final
    // too. A user exit needs no disk and takes no reply.
    const Case cases[] = {
        {"strings do not fit one merge", 1, 'D', 'E', 10, 9, 'D', "D:OUT.DAT", "", 0, "", "D:OUT.DAT"},
        {"fixed disk with room", 1, 'D', 'E', 9, 9, 'D', "E:OUT.DAT", "", 1, "E:OUT.DAT",
         "E:OUT.DAT"},
        {"fixed disk short: moved by the reply", 1, 'D', 'D', 3, 9, 'D', "N:OUT.DAT", "e\n", 1,
         "E:OUT.DAT", "E:OUT.DAT"},
        {"diskettes: output on the drive the pass reads", 0, 'D', 'E', 3, 9, 'D', "E:OUT.DAT", "",
         0, "", "E:OUT.DAT"},
        {"diskettes: output on the drive the pass writes", 0, 'D', 'E', 3, 9, 'E', "E:OUT.DAT",
         "\n", 1, "E:OUT.DAT", "E:OUT.DAT"},
        {"star for the current drive", 0, 'D', 'E', 2, 9, 'D', "*:OUT.DAT", "\n", 1, "C:OUT.DAT",
         "C:OUT.DAT"},
        {"user exit", 0, 'D', 'E', 2, 9, 'D', ":X", "", 1, ":X", ":X"},
    };
    for (const Case& c : cases) {
        // sort_params carries over from case to case, and a placement can rewrite the output name,
        // so every field the cases rely on is set again.
        sort_params.hard_disk = static_cast<uint8_t>(c.hard_disk);
        sort_params.level1_drive = c.level1;
        sort_params.level2_drive = c.level2;
        sort_params.bytes_read = 1000;
        std::strcpy(sort_params.output_name, c.output);
        std::memset(sort_params.work_names[10], 0, kNameSize);
        replies(c.replies);
        // The starting value is neither of the two expected results, so a call that set nothing
        // would be noticed.
        int result = -1;
        DriveWorkPlaces places(sort_params);
        const Shown shown = capture(
            [&] { result = places.place_final_output(c.strings, c.pass_drive, c.merge_order); });
        EXPECT_EQ(result, c.final_pass) << c.what;
        // For a pass that is not final this compares two empty strings; the check on output_after
        // is then the one that shows the name was left alone.
        EXPECT_STREQ(result == 1 ? sort_params.output_name : "", c.slot) << c.what;
        EXPECT_STREQ(sort_params.work_names[10], "") << c.what;  // no slot holds the output
        EXPECT_STREQ(sort_params.output_name, c.output_after) << c.what;
        EXPECT_EQ(unread(), "") << c.what;
        // A fixed disk with room must be silent. The case starting on N is left out because its
        // shortage rightly brings up the prompt.
        if (c.hard_disk == 1 && c.final_pass == 1 && c.output[0] != 'N') {
            EXPECT_EQ(shown.out, "") << c.what;
        }
    }
}

TEST_F(DriveSpace, OutputBytesComeFromTheInputWhenTheCounterIsClamped) {
    write_file(room_.file("BIG.DAT"), "0123456789");
    std::strcpy(sort_params.input_name, "D:BIG.DAT");
    // The object is built before bytes_read is set, so the results below also show that it uses
    // the current counter and not one taken at construction.
    DriveWorkPlaces places(sort_params);
    sort_params.bytes_read = 1234;
    EXPECT_EQ(places.job_output_bytes(), 1234);
    // INT32_MAX is the value of a counter that may have stopped at its limit, so the size of the
    // input file is considered too. Ten bytes are fewer than 2147483647, and the counter is kept.
    sort_params.bytes_read = INT32_MAX;
    EXPECT_EQ(places.job_output_bytes(), INT32_MAX);  // the file is smaller: the counter stands
    // The drive letter is given in upper case, and a name without one belongs to the current
    // drive.
    EXPECT_EQ(file_name_drive("d:X"), 'D');
    EXPECT_EQ(file_name_drive("X.DAT"), kCurrentDrive);
}

// Drive N is short, so a reply is needed. The prompt must end the run at the end of input, since
// asking again as it does for an empty line would never stop.
TEST_F(DriveSpace, NoReplyAtTheEndOfStandardInputEndsTheRun) {
    replies("");
    EXPECT_EXIT(
        {
            char drive = 'N';
            char name[kNameSize] = "N:OUT.DAT";
            prompt_output_disk(drive, 100, name, kNameSize, 1);
        },
        testing::ExitedWithCode(8), "No more replies on standard input.  Processing Terminated.");
}

}  // namespace
