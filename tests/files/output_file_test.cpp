// The job's outputs: written beside their name and renamed over it when whole, or in place
// when they are not regular files; never left half-written under the name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "console/console_reporter.h"
#include "files/file_access.h"
#include "files/output_file.h"
#include "platform/exit.h"
#include "platform/fault_seams.h"
#include "platform/file_io.h"
#include "platform/file_names.h"
#include "platform/output_writer.h"
#include "tests/support/test_support.h"

using test_support::file_exists;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// A path that cannot be examined gives 0, which matches none of the expected modes. The mask keeps
// the permission bits together with set-user-ID, set-group-ID and sticky, and drops the file type.
mode_t mode_of(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// A failed write ends the process with status 4, so callers have no result to check.
void write_text(int32_t channel, const std::string& text) {
    write_or_fail(channel, text.data(), static_cast<int64_t>(text.size()), " output drive ",
                  console_reporter());
}

struct ReplaceCase {
    const char* what;
    const char* existing;  // contents of the file before, null when there is none
    mode_t existing_mode;
    mode_t expected_mode;  // of the output after the commit (umask 022)
};

TEST(OutputFile, TheNameKeepsTheOldFileUntilTheCommit) {
    // For the new file, 0644 is what umask 022 leaves of 0666. The two others must carry the old
    // file's mode over to the new one, or a private file would become readable by everyone after a
    // commit.
    const ReplaceCase cases[] = {
        {"a new file", nullptr, 0, 0644},
        {"an existing file keeps its permissions", "old", 0640, 0640},
        {"a private file stays private", "old", 0600, 0600},
    };
    // The umask belongs to the whole process, so it is fixed for the expected modes and put back
    // at the end for the tests that follow.
    const mode_t previous = umask(022);
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string name = dir.file("OUT.TXT");
        if (c.existing != nullptr) {
            write_file(name, c.existing);
            chmod(name.c_str(), c.existing_mode);
        }
        int32_t channel = open_output(name.c_str(), console_reporter());
        write_text(channel, "new contents");
        // Until the commit the name is just as it was: absent for a new file, or holding the old
        // contents. The new text is already complete in the file beside it.
        EXPECT_EQ(file_exists(name), c.existing != nullptr);
        if (c.existing != nullptr) {
            EXPECT_EQ(read_file(name), c.existing);
        }
        EXPECT_EQ(read_file(name + ".ordax-tmp"), "new contents");
        commit_output(channel, console_reporter());
        EXPECT_EQ(read_file(name), "new contents");
        EXPECT_FALSE(file_exists(name + ".ordax-tmp"));
        EXPECT_EQ(mode_of(name), c.expected_mode);
    }
    umask(previous);
}

TEST(OutputFile, ALinkedOutputReplacesTheFileTheLinkLeadsTo) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("real"));
    write_file(dir.file("real/DATA.TXT"), "old");
    // The link's target is relative and is therefore resolved from the directory of the link, not
    // from the current one.
    std::filesystem::create_symlink("real/DATA.TXT", dir.file("LINK.TXT"));
    int32_t channel = open_output(dir.file("LINK.TXT").c_str(), console_reporter());
    // The temporary file lies beside the real file, because a rename over LINK.TXT would replace
    // the link itself and leave DATA.TXT as it was.
    EXPECT_TRUE(file_exists(dir.file("real/DATA.TXT.ordax-tmp")));
    write_text(channel, "new");
    commit_output(channel, console_reporter());
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("LINK.TXT")));
    EXPECT_EQ(read_file(dir.file("real/DATA.TXT")), "new");
}

TEST(OutputFile, SpecialFilesAreWrittenInPlace) {
    TempDir dir;
    const std::string fifo = dir.file("PIPE");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader comes first and without blocking: opening a pipe for writing waits for a reader,
    // so a single process would otherwise hang here or in open_output.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    int32_t channel = open_output(fifo.c_str(), console_reporter());
    write_text(channel, "through the pipe");
    commit_output(channel, console_reporter());
    // "through the pipe" is 16 bytes, and the zeroed array supplies the null that ends the string.
    char bytes[32] = {};
    EXPECT_EQ(read(reader, bytes, sizeof bytes), 16);
    EXPECT_EQ(std::string(bytes), "through the pipe");
    close(reader);

    int32_t null_device = open_output("/dev/null", console_reporter());
    write_text(null_device, "gone");
    commit_output(null_device, console_reporter());
    // The pipe is the one entry the directory should hold, so a count of 2 would mean a temporary
    // file had been made.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file beside a special file";
    EXPECT_EQ(open_output(":X", console_reporter()), kUserExitChannel);
}

// /dev/stdout, /dev/fd/N and /proc/self/fd/N are written through the descriptor they lead to,
// at its offset: a file it was opened on for appending keeps what it held (a reopen by the name
// would truncate it), and the descriptor stays open after the commit.
TEST(OutputFile, ANameOfAnOpenDescriptorIsWrittenThroughIt) {
    TempDir dir;
    for (const char* form : {"/dev/fd/", "/proc/self/fd/"}) {
        write_file(dir.file("LOG"), "head\n");
        const int fd = open(dir.file("LOG").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        const std::string name = form + std::to_string(fd);
        int32_t channel = open_output(name.c_str(), console_reporter());
        // The channel must be a descriptor of its own, since the commit closes it while the caller
        // goes on using fd.
        EXPECT_NE(channel, fd) << name;
        write_text(channel, "more\n");
        commit_output(channel, console_reporter());
        // This write works only if fd is still open. The expected order, head, more, last, also
        // rules out a truncation by the channel.
        EXPECT_EQ(write(fd, "last\n", 5), 5) << name;
        close(fd);
        EXPECT_EQ(read_file(dir.file("LOG")), "head\nmore\nlast\n") << name;
    }
}

TEST(OutputFile, OnlyRegularFilesOrNewNamesAreReplaced) {
    TempDir dir;
    write_file(dir.file("OLD.TXT"), "old");
    ASSERT_EQ(mkfifo(dir.file("PIPE").c_str(), 0600), 0);
    std::filesystem::create_symlink("OLD.TXT", dir.file("LINK.TXT"));
    // A link counts as what it leads to, so LINK.TXT, which points to a regular file, is replaced.
    // A name with nothing behind it yet is treated like a regular file.
    const struct {
        std::string name;
        bool replaced;
    } cases[] = {
        {dir.file("NEW.TXT"), true},
        {dir.file("OLD.TXT"), true},
        {dir.file("LINK.TXT"), true},
        {dir.file("PIPE"), false},
        {"/dev/null", false},
        {"/dev/stdout", false},  // whatever descriptor 1 is, even a file it was sent to
        {"/dev/fd/2", false},
        {"/proc/self/fd/1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(output_target(map_file_name(c.name.c_str())).replace, c.replaced) << c.name;
}

TEST(OutputFile, AReplacedFileKeepsItsOwner) {
    SKIP_UNLESS_ROOT("giving a file to another user");
    TempDir dir;
    const std::string name = dir.file("SHARED.TXT");
    write_file(name, "old");
    // A file newly created by root would belong to root, so the replacement has to take over the
    // owner and group explicitly. The two ids are arbitrary numbers other than root's.
    ASSERT_EQ(chown(name.c_str(), 1234, 5678), 0);
    ASSERT_EQ(chmod(name.c_str(), 0664), 0);
    int32_t channel = open_output(name.c_str(), console_reporter());
    write_text(channel, "new");
    commit_output(channel, console_reporter());
    struct stat status;
    ASSERT_EQ(stat(name.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 1234u);
    EXPECT_EQ(status.st_gid, 5678u);
    // Mode 0664 lets the group write, a bit that the common umask 022 would remove, so the mode
    // must be set and not left to the creation of the file.
    EXPECT_EQ(status.st_mode & 07777, 0664u);
    EXPECT_EQ(read_file(name), "new");
}

TEST(OutputFileDeathTest, AFileThatCannotBeWrittenIsNotReplaced) {
    SKIP_UNLESS_UNPRIVILEGED("root may write any file");
    TempDir dir;
    const std::string name = dir.file("LOCKED.TXT");
    write_file(name, "old");
    // A rename needs write permission on the directory only, so it would succeed over this
    // read-only file. The refusal therefore has to come from a check when the output is opened,
    // before a temporary file is left behind.
    ASSERT_EQ(chmod(name.c_str(), 0444), 0);
    EXPECT_EXIT(open_output(name.c_str(), console_reporter()), testing::ExitedWithCode(4),
                "Unable to create .*LOCKED.TXT.  Processing Terminated.\nPermission denied");
    EXPECT_EQ(read_file(name), "old");
    EXPECT_FALSE(file_exists(name + ".ordax-tmp"));
}

TEST(OutputFileDeathTest, AStopBeforeTheCommitLeavesTheOldFile) {
    TempDir dir;
    const std::string name = dir.file("OUT.TXT");
    write_file(name, "old");
    // The block runs in a child process, and the parent then looks at what it left on disk.
    // Leaving through fatal must remove the temporary file, although the commit was never reached.
    EXPECT_EXIT(
        {
            int32_t channel = open_output(name.c_str(), console_reporter());
            write_text(channel, "half of the new");
            fatal(4, "stopped\n");
        },
        testing::ExitedWithCode(4), "stopped");
    EXPECT_EQ(read_file(name), "old");
    EXPECT_FALSE(file_exists(name + ".ordax-tmp"));

    EXPECT_EXIT(
        {
            int32_t channel = open_output(name.c_str(), console_reporter());
            platform_fail_nth_write(1);
            write_text(channel, "new contents");
        },
        testing::ExitedWithCode(4), "Output error on  output drive  channel");
    EXPECT_EQ(read_file(name), "old");
    EXPECT_FALSE(file_exists(name + ".ordax-tmp"));
}

TEST(OutputFileDeathTest, AStrayTemporaryFileGoesUnlessARunIsWritingIt) {
    TempDir dir;
    const std::string name = dir.file("OUT.TXT");
    const std::string temporary = name + ".ordax-tmp";
    // Nobody holds a lock on this file, which is how a leftover is told from a file in use.
    write_file(temporary, "left by a killed run");
    remove_stray_output(name.c_str(), console_reporter());
    EXPECT_FALSE(file_exists(temporary));

    write_file(temporary, "being written");
    int writer = open(temporary.c_str(), O_RDONLY);
    // flock locks belong to the open file description. The child of the death test opens the file
    // anew and so meets this lock as another run would, even though it was started by the process
    // that holds it. A descriptor opened for reading is enough for an exclusive lock.
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    EXPECT_EXIT(open_output(name.c_str(), console_reporter()), testing::ExitedWithCode(4),
                "Unable to create .*OUT.TXT.  Processing Terminated.\nAnother run is writing it");
    // The contents must survive the refused attempt, so the file may not be truncated before the
    // lock has been obtained.
    EXPECT_EQ(read_file(temporary), "being written");
    close(writer);

    // A directory of that name is nobody's stray file: it stays, and the output cannot be made.
    std::filesystem::remove(temporary);
    std::filesystem::create_directory(temporary);
    EXPECT_EXIT(open_output(name.c_str(), console_reporter()), testing::ExitedWithCode(4),
                "Unable to create");
    EXPECT_TRUE(std::filesystem::is_directory(temporary));
}

TEST(OutputFile, TemporaryNamesStayWithinOneDirectoryEntry) {
    const std::string directory = "/data/";
    EXPECT_EQ(OutputWriter::temporary_path("/data/OUT.TXT"), "/data/OUT.TXT.ordax-tmp");
    // 255 bytes is the usual Linux limit for one directory entry. The suffix takes 10 of them, so
    // 245 are left for the name, which must be shortened; adding the suffix to the full name would
    // give 265.
    const std::string longest(255, 'n');
    const std::string temporary = OutputWriter::temporary_path(directory + longest);
    // The directory part is subtracted because the limit applies to the last component and not to
    // the whole path.
    EXPECT_EQ(temporary.size() - directory.size(), 255u);
    EXPECT_EQ(temporary.substr(temporary.size() - 10), ".ordax-tmp");
}

}  // namespace
