// Jobs in folders that other users share (a mode-1777 folder, as /tmp is): what someone else
// planted under a name the programs write or read back is never followed, trusted or waited
// on. Tests that plant files of another user need root (they give the files to "nobody") and
// skip themselves otherwise; the others run as any user.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/merge/merge_support.h"
#include "tests/support/test_support.h"

using namespace merge_test;
using test_support::binary_path;
using test_support::file_exists;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

namespace {

// A guard against a run that waits for ever, not a measure of anything.
constexpr int kTimeLimit = 60;

test_support::ProgramResult run_in(const std::string& dir, const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const std::string& input = "",
                                   const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv{binary_path(program)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv, input, dir, environment, kTimeLimit);
}

// The second user, or nullptr when the tests may not give files away (no root rights).
const passwd* second_user() {
    if (!test_support::has_root_rights()) return nullptr;
    return getpwnam("nobody");
}

// A TempDir with two folders in it: "shared" (mode 1777, owned by the user) and "private"
// (mode 0755), the folder of the files a planted link aims at.
struct SharedFolders {
    TempDir dir;
    std::string shared = dir.file("shared");
    std::string other = dir.file("private");
    SharedFolders() {
        chmod(dir.path().c_str(), 0755);
        std::filesystem::create_directory(shared);
        std::filesystem::create_directory(other);
        chmod(shared.c_str(), 01777);
        chmod(other.c_str(), 0755);
    }
};

// A symbolic link at link to target, owned by user.
void plant_link(const std::string& target, const std::string& link, const passwd& user) {
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
    ASSERT_EQ(lchown(link.c_str(), user.pw_uid, user.pw_gid), 0) << link;
}

std::string sorted_text(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += std::to_string(10000000 + i) + " line\r\n";
    return text;
}

std::string shuffled_text(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += std::to_string(10000000 + (i * 7919) % lines) + " line\r\n";
    return text;
}

const char* const kSortReplies = "S C C IN.TXT OUT.TXT V 1 8 C A 0";

// A work file name planted as another user's link: the job stops before it writes through it,
// the file the link aims at and the link itself stay as they were, whatever the case of the
// name (the name lookup ignores case) and whichever level the file belongs to.
TEST(SharedDirectory, PlantedWorkFileLinksAreNeverWrittenThrough) {
    const passwd* nobody = second_user();
    if (nobody == nullptr) GTEST_SKIP() << "planting another user's files needs root";
    for (const char* planted : {"OXMERGE1.DAT", "oxmerge2.dat", "OXMERGEA.DAT"}) {
        SCOPED_TRACE(planted);
        SharedFolders folders;
        const std::string victim = folders.other + "/VICTIM";
        write_file(victim, "precious\n");
        write_file(folders.shared + "/IN.TXT", shuffled_text(20000));
        plant_link(victim, folders.shared + "/" + planted, *nobody);
        auto result = run_in(folders.shared, "ORDAXOS2", {"-Q"}, std::string(kSortReplies) + "\n",
                             kSmallMemory);
        EXPECT_EQ(result.exit_code, 4) << result.out << result.err;
        std::string expected_name = planted;
        for (char& c : expected_name) c = static_cast<char>(std::toupper(c));
        EXPECT_NE(result.err.find("Unable to create C:" + expected_name + ".  Processing "
                                  "Terminated.\nA symbolic link, a file of another user or a "
                                  "special file stands under that name"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(read_file(victim), "precious\n");
        EXPECT_TRUE(std::filesystem::is_symlink(folders.shared + "/" + planted));
        EXPECT_FALSE(file_exists(folders.shared + "/OUT.TXT"));
    }
}

// A work file the user's own earlier run left is removed and made anew, not truncated: a file
// sharing its inode (another name of it) keeps its bytes, and the job finishes.
TEST(SharedDirectory, AStaleWorkFileOfTheUserIsMadeAfresh) {
    TempDir dir;
    write_file(dir.file("KEEP.DAT"), "another name of the same file\n");
    ASSERT_EQ(link(dir.file("KEEP.DAT").c_str(), dir.file("OXMERGE1.DAT").c_str()), 0);
    write_file(dir.file("IN.TXT"), shuffled_text(20000));
    auto result = run_in(dir.path(), "ORDAXOS2", {"-Q"}, std::string(kSortReplies) + "\n",
                         kSmallMemory);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("Pass 1."), std::string::npos) << "the job did not merge";
    EXPECT_EQ(read_file(dir.file("KEEP.DAT")), "another name of the same file\n");
    // Merged, so without the end byte of an output sorted in memory.
    EXPECT_TRUE(read_file(dir.file("OUT.TXT")) == sorted_text(20000)) << "the output is not sorted";
}

// An output named through a symbolic link is followed only where a plain open would follow it
// under the kernel's protected_symlinks rule: another user's link in a sticky folder that
// others may write is refused (exit 4, nothing replaced, no temporary file beside the target
// removed), while the user's own link there, or another user's link in an ordinary folder, is
// followed and the file it aims at replaced.
TEST(SharedDirectory, OutputLinksAreFollowedOnlyAsTheKernelWould) {
    const passwd* nobody = second_user();
    if (nobody == nullptr) GTEST_SKIP() << "planting another user's files needs root";
    struct Case {
        const char* what;
        bool in_shared_folder;  // the link lies in the sticky folder, else in an ordinary one
        bool link_of_other;     // the link belongs to the second user
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a sticky shared folder", true, true, false},
        {"the user's own link in a sticky shared folder", true, false, true},
        {"another user's link in an ordinary folder", false, true, true},
    };
    const struct {
        const char* program;
        std::vector<std::string> arguments;
        std::string input;
        std::string sorted;  // what a followed link's target then holds
        std::string refusal;
    } programs[] = {
        {"ORDAXOS2", {"-Q", "S", "C", "C", "IN.TXT", "OUT.TXT", "V", "1", "8", "C", "A", "0"}, "",
         sorted_text(50),
         "Unable to create C:OUT.TXT.  Processing Terminated.\n"},
        {"ordf32", {"1", "8", "A", "-iIN.TXT", "-oOUT.TXT"}, "", sorted_text(50),
         "Unable to create: OUT.TXT: a symbolic link of another user in a shared folder, which "
         "is not followed\n"},
    };
    for (const auto& program : programs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(program.program) + ": " + c.what);
            SharedFolders folders;
            const std::string folder = c.in_shared_folder ? folders.shared : folders.dir.file("plain");
            if (!c.in_shared_folder) {
                std::filesystem::create_directory(folder);
                chmod(folder.c_str(), 0755);
            }
            const std::string target = folders.other + "/TARGET";
            write_file(target, "precious\n");
            write_file(target + ".ordax-tmp", "a temporary file of someone's run\n");
            write_file(folder + "/IN.TXT", shuffled_text(50));
            if (c.link_of_other) {
                plant_link(target, folder + "/OUT.TXT", *nobody);
            } else {
                ASSERT_EQ(symlink(target.c_str(), (folder + "/OUT.TXT").c_str()), 0);
            }
            auto result = run_in(folder, program.program, program.arguments, program.input);
            if (c.followed) {
                EXPECT_EQ(result.exit_code, 0) << result.err;
                EXPECT_TRUE(read_file(target) == program.sorted) << "the target was not sorted";
            } else {
                EXPECT_EQ(result.exit_code, 4) << result.err;
                EXPECT_NE(result.err.find(program.refusal), std::string::npos) << result.err;
                EXPECT_EQ(read_file(target), "precious\n");
                EXPECT_EQ(read_file(target + ".ordax-tmp"), "a temporary file of someone's run\n");
            }
            EXPECT_TRUE(std::filesystem::is_symlink(folder + "/OUT.TXT"));
        }
    }
}

// A saved job whose block, dBase header or work file is not what this user's run wrote is not
// trusted by a restart: another user's file, or one that others may write, ends the run with
// exit 4 and a clear reason before any work file or output is written or removed.
TEST(SharedDirectory, ABlockOrWorkFileNotTheUsersOwnIsRefused) {
    const passwd* nobody = second_user();
    struct Case {
        const char* what;
        const char* file;        // the file made foreign
        bool give_away;          // to the second user, else made writable by the group
        const char* reason;
    };
    const Case cases[] = {
        {"a block others may write", "SORTPARM.DAT", false, "others than its owner may write it"},
        {"a work file others may write", "OXMERGE1.DAT", false, "others than its owner may write it"},
        {"another user's block", "SORTPARM.DAT", true, "it belongs to another user"},
        {"another user's work file", "OXMERGE2.DAT", true, "it belongs to another user"},
        {"another user's dBase header", "db3parm.dat", true, "it belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.give_away && nobody == nullptr) continue;
        TempDir dir;
        SavedMerge job;
        job.strings = {{"00000001a", "00000004a"}, {"00000002b"}, {"00000003c"}};
        const bool dbase = std::string(c.file) == "db3parm.dat";
        if (dbase) {
            job.record_length = 10;
            job.file_type = 0x03;
            job.dbase3_header = std::string(65, 'h');
            job.dbase3_header[0] = 0x03;
            job.dbase3_header[8] = 65;
            job.dbase3_header[9] = 0;
            job.strings = {{" 00000001x", " 00000005x"}, {" 00000002y"}, {" 00000003z"}};
        }
        write_saved_merge(dir.path(), job);
        const std::string file = dir.file(c.file);
        if (c.give_away) {
            ASSERT_EQ(chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        } else {
            ASSERT_EQ(chmod(file.c_str(), 0664), 0);
        }
        auto before = snapshot(dir.path());
        auto result = run_in(dir.path(), "ORDAXOS2", {"-Q", "-R"});
        auto after = snapshot(dir.path());
        // The pass saves the block again before it opens its inputs.
        before.erase("SORTPARM.DAT");
        after.erase("SORTPARM.DAT");
        EXPECT_EQ(result.exit_code, 4) << result.out << result.err;
        EXPECT_NE(result.err.find(std::string(c.file) + " is not a file this job wrote: " +
                                  c.reason + ".\n"),
                  std::string::npos)
            << result.err;
        EXPECT_FALSE(file_exists(dir.file("OUT.TXT")));
        EXPECT_TRUE(after == before) << "a file was written or removed";
    }
}

// Where a regular file is expected, a FIFO or a device is refused at once instead of being
// waited on or read for ever: the block, a work file name, the input of a sort (fresh or
// restarted for its merge), standard input passed as the input.
TEST(SharedDirectory, FifosAndDevicesWhereAFileIsExpectedAreRefused) {
    struct Case {
        const char* what;
        const char* fifo;  // made a FIFO in the directory, or empty
        bool saved_merge;  // a saved job with its input named input_name
        const char* input_name;
        std::vector<std::string> arguments;
        std::string input;
        const char* message;
    };
    const Case cases[] = {
        {"the block of a restart", "SORTPARM.DAT", false, "", {"-Q", "-R"}, "",
         "SORTPARM.DAT is not a file this job wrote: it is a FIFO or a pipe, not a regular file"},
        {"a work file name", "OXMERGE1.DAT", false, "", {"-Q"}, std::string(kSortReplies) + "\n",
         "Unable to create C:OXMERGE1.DAT."},
        {"the input of a sort", "IN.TXT", false, "", {"-Q"}, std::string(kSortReplies) + "\n",
         "C:IN.TXT: it is a FIFO or a pipe, not a regular file; a sort reads its input from a "
         "regular file"},
        {"the input of a sort restarted for its merge", "IN.TXT", true, "C:IN.TXT", {"-Q", "-R"},
         "", "C:IN.TXT: it is a FIFO or a pipe, not a regular file"},
        {"a device as the input of a sort restarted for its merge", "", true, "C:/DEV/ZERO",
         {"-Q", "-R"}, "", "C:/DEV/ZERO: it is a device or another special file"},
        {"standard input from a pipe", "", false, "",
         {"-Q", "S", "C", "C", "/dev/stdin", "OUT.TXT", "V", "1", "8", "C", "A", "0"},
         shuffled_text(10), "C:/DEV/STDIN: it is a FIFO or a pipe, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.saved_merge) {
            SavedMerge job;
            job.strings = {{"00000001a", "00000004a"}, {"00000002b"}};
            job.input_name = c.input_name;
            write_saved_merge(dir.path(), job);
        } else if (std::string(c.fifo) != "IN.TXT") {
            write_file(dir.file("IN.TXT"), shuffled_text(20000));
        }
        if (*c.fifo != '\0') {
            ASSERT_EQ(mkfifo(dir.file(c.fifo).c_str(), 0600), 0);
        }
        auto result = run_in(dir.path(), "ORDAXOS2", c.arguments, c.input, kSmallMemory);
        EXPECT_EQ(result.exit_code, 4) << result.out << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(file_exists(dir.file("OUT.TXT")));
    }
}

// Two jobs whose work drive is one folder (ORDAX_DRIVE_D, as sort's -T): while the first one
// runs, a second one is refused before it writes anything, whether it runs in another folder
// or in the work folder itself; the first one finishes with its own records only.
TEST(SharedDirectory, TwoJobsNeverShareAWorkFolder) {
    TempDir dir;
    const std::string work = dir.file("scratch");
    const std::string first = dir.file("first");
    const std::string second = dir.file("second");
    for (const std::string& folder : {work, first, second}) std::filesystem::create_directory(folder);
    write_file(first + "/IN.TXT", shuffled_text(20000));
    write_file(second + "/IN.TXT", shuffled_text(300));
    write_file(work + "/IN.TXT", shuffled_text(300));
    ASSERT_EQ(mkfifo((first + "/OUT.TXT").c_str(), 0600), 0);
    std::vector<std::string> environment = kSmallMemory;
    environment.push_back("ORDAX_DRIVE_D=" + work);
    const std::string replies = "S D D IN.TXT OUT.TXT V 1 8 C A 0\n";
    const struct {
        const char* what;
        std::string folder;
        std::string refusal;
    } second_jobs[] = {
        {"a job in another folder on the same work drive", second,
         "Another ORDAXOS2 job is using the work folder " + work + " of drive D.  Processing "
         "Terminated.\n"},
        {"a job in the work folder itself", work,
         "Another ORDAXOS2 job is running in " + work + ".  Processing Terminated.\n"},
    };
    // The first job is held in its final pass, writing into the pipe named as its output.
    Interruption hold;
    hold.marker = "Pass 1.";
    hold.fifo = "OUT.TXT";
    hold.fifo_bytes = 1;
    hold.while_running = [&] {
        for (const auto& job : second_jobs) {
            SCOPED_TRACE(job.what);
            const auto before = snapshot(job.folder);
            auto result = run_in(job.folder, "ORDAXOS2", {"-Q"}, replies, environment);
            EXPECT_EQ(result.exit_code, 4) << result.err;
            EXPECT_NE(result.err.find(job.refusal), std::string::npos) << result.err;
            EXPECT_TRUE(snapshot(job.folder) == before) << "the refused job wrote something";
        }
    };
    auto held = run_and_signal(first, {"-Q"}, replies, environment, hold);
    ASSERT_TRUE(held.signalled_while_running) << held.out << held.err;
    std::filesystem::remove(first + "/OUT.TXT");
    auto finished = run_in(first, "ORDAXOS2", {"-Q", "-R"}, "", environment);
    ASSERT_EQ(finished.exit_code, 0) << finished.err;
    EXPECT_TRUE(read_file(first + "/OUT.TXT") == sorted_text(20000)) << "records were mixed";
}

}  // namespace
