// Tests of the name mapping: drives, both slashes, root against current directory, case.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "platform/file_io.h"
#include "platform/file_names.h"
#include "platform_test_support.h"
#include "tests/support/test_support.h"

namespace {

using platform_test::ScopedEnvironment;
using platform_test::ScopedWorkingDirectory;
using test_support::TempDir;

std::string upper(std::string text) {
    // The lambda takes an unsigned char because std::toupper is undefined for negative values
    // other than EOF, which a plain char above 127 may be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string with_backslashes(std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// A working directory holding a few files whose names differ in case from what is typed.
class FileNames : public ::testing::Test {
protected:
    // Builds the files through full paths before changing directory. The top level then holds
    // exactly four entries, data, Data2, work and OUT.txt, and the create test counts on that
    // number.
    void SetUp() override {
        std::filesystem::create_directories(dir_.file("data"));
        std::filesystem::create_directories(dir_.file("Data2/Nested"));
        std::filesystem::create_directories(dir_.file("work"));
        test_support::write_file(dir_.file("data/in.txt"), "in");
        test_support::write_file(dir_.file("Data2/Nested/Deep.TXT"), "deep");
        test_support::write_file(dir_.file("OUT.txt"), "old output");
        test_support::write_file(dir_.file("work/in.txt"), "work");
        cwd_ = std::make_unique<ScopedWorkingDirectory>(dir_.path());
        // Asked for after the change of directory, because getcwd resolves symbolic links and may
        // spell the path differently from dir_. Expected mapped names are built on this spelling.
        here_ = platform_test::working_directory();
    }
    // Drops the directory change while dir_ still exists, since the members are destroyed only
    // later.
    void TearDown() override { cwd_.reset(); }

    TempDir dir_;
    std::unique_ptr<ScopedWorkingDirectory> cwd_;
    std::string here_;  // the working directory as getcwd spells it
};

TEST_F(FileNames, MapsNamesOntoTheWorkingDirectory) {
    struct Case {
        const char* name;      // the name as the program passes it
        const char* expected;  // the path below the working directory
    };
    // Each part that exists takes its spelling from the disk; from the first missing part on, the
    // typed spelling stays, so DATA/NEWDIR/X.TXT becomes data/NEWDIR/X.TXT. Doubled slashes
    // collapse, while . and .. are kept. Drives without an entry lead to the working directory,
    // whatever their letter.
    const Case cases[] = {
        {"C:DATA/IN.TXT", "data/in.txt"},
        {"C:DATA\\IN.TXT", "data/in.txt"},
        {"DATA/IN.TXT", "data/in.txt"},
        {"c:data/in.txt", "data/in.txt"},
        {"C:data//IN.TXT", "data/in.txt"},
        {"C:DATA2\\NESTED\\DEEP.TXT", "Data2/Nested/Deep.TXT"},
        {"C:DATA2/nested/deep.txt", "Data2/Nested/Deep.TXT"},
        {"C:out.TXT", "OUT.txt"},
        {"C:NEW.TXT", "NEW.TXT"},
        {"C:DATA/NEWDIR/X.TXT", "data/NEWDIR/X.TXT"},
        {"A:OXMERGE1.DAT", "OXMERGE1.DAT"},
        {"Z:DATA/IN.TXT", "data/in.txt"},
        {"C:./DATA/../OUT.TXT", "./data/../OUT.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(map_file_name(c.name), here_ + "/" + c.expected) << c.name;
    }
}

TEST_F(FileNames, NameFromTheRootIsLookedUpWithoutCase) {
    // The temporary directory's own path, typed in upper case with either slash.
    std::string typed = upper(here_) + "/DATA2/NESTED/DEEP.TXT";
    // The typed path begins with a slash, so all three names start at the root, and every
    // directory above the temporary one has to be matched without case too. The last form has no
    // drive at all.
    const std::string names[] = {"C:" + typed, "C:" + with_backslashes(typed), typed};
    for (const std::string& name : names) {
        EXPECT_EQ(map_file_name(name.c_str()), here_ + "/Data2/Nested/Deep.TXT") << name;
    }
}

TEST_F(FileNames, DriveEntryGivesRootAndCurrentDirectory) {
    // The value ends in a slash on purpose; the root reported below must come back without it.
    ScopedEnvironment drive_d("ORDAX_DRIVE_D", (here_ + "/work/").c_str());
    EXPECT_EQ(drive_root('D'), here_ + "/work");
    EXPECT_EQ(drive_current_directory('d'), here_ + "/work");
    // Drive E has no entry, so its root is the real root and its current directory is the
    // process's own.
    EXPECT_EQ(drive_root('E'), "/");
    EXPECT_EQ(drive_current_directory('E'), here_);
    struct Case {
        const char* name;
        const char* expected;  // below the working directory
    };
    // On D both the relative and the rooted name end up in work, because the entry serves as root
    // and as current directory. The names on C or without a drive stay outside it, and as the top
    // level has no in.txt, they keep the typed case.
    const Case cases[] = {
        {"D:IN.TXT", "work/in.txt"},
        {"D:\\IN.TXT", "work/in.txt"},
        {"d:/in.txt", "work/in.txt"},
        {"C:IN.TXT", "IN.TXT"},
        {"IN.TXT", "IN.TXT"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(map_file_name(c.name), here_ + "/" + c.expected) << c.name;
    }
}

TEST_F(FileNames, CurrentDriveEntryMovesNamesWithoutDrive) {
    // A name without a drive follows the entry of drive C, from the root as well as from the
    // current directory.
    ScopedEnvironment drive_c("ORDAX_DRIVE_C", (here_ + "/data").c_str());
    EXPECT_EQ(map_file_name("IN.TXT"), here_ + "/data/in.txt");
    EXPECT_EQ(map_file_name("\\IN.TXT"), here_ + "/data/in.txt");
}

TEST_F(FileNames, CreateUsesTheGivenNameOrReusesACaseVariant) {
    struct Case {
        const char* name;
        const char* file;        // the file that must hold the new contents
        int entries_expected;    // entries in the working directory afterwards
    };
    // The order matters, as the cases share one directory. The first reuses OUT.txt and leaves 4
    // entries, the second adds NEW.TXT for 5, and the third must find that file again instead of
    // adding new.txt as a sixth.
    const Case cases[] = {
        {"C:out.TXT", "OUT.txt", 4},
        {"C:NEW.TXT", "NEW.TXT", 5},
        {"C:new.txt", "NEW.TXT", 5},
    };
    for (const Case& c : cases) {
        int fd = platform_create(c.name);
        ASSERT_GE(fd, 0) << c.name;
        std::string text = std::string("written as ") + c.name;
        EXPECT_EQ(platform_write(fd, text.data(), static_cast<int64_t>(text.size())),
                  static_cast<int64_t>(text.size()));
        EXPECT_EQ(platform_close(fd), 0);
        EXPECT_EQ(test_support::read_file(dir_.file(c.file)), text) << c.name;
        int entries = static_cast<int>(std::distance(std::filesystem::directory_iterator(dir_.path()),
                                                     std::filesystem::directory_iterator()));
        EXPECT_EQ(entries, c.entries_expected) << c.name;
    }
}

TEST_F(FileNames, NewOutputsFollowTheUmaskAndPrivateFilesStayTheOwners) {
    // The umask belongs to the whole process, so it is put back before the assertions, which could
    // leave the test early. Taking 027 from 0666 clears group write and everything for others,
    // giving 0640.
    const mode_t previous = umask(027);
    int output = platform_create("C:SHARED.TXT");
    int work = platform_create_private("C:OXMERGE1.DAT");
    umask(previous);
    ASSERT_GE(output, 0);
    ASSERT_GE(work, 0);
    platform_close(output);
    platform_close(work);
    struct stat status;
    ASSERT_EQ(stat(dir_.file("SHARED.TXT").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u) << "0666 less the umask";
    ASSERT_EQ(stat(dir_.file("OXMERGE1.DAT").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "only the owner may read and write a work file";
}

TEST_F(FileNames, OpenRemoveAndSizeGoThroughTheMapping) {
    int fd = platform_open_read("C:DATA/IN.TXT");
    ASSERT_GE(fd, 0);
    char bytes[8] = {};
    // Asks for 8 bytes of a 2-byte file, so the count must be what was there and not what was
    // asked for.
    EXPECT_EQ(platform_read(fd, bytes, sizeof bytes), 2);
    EXPECT_EQ(std::string(bytes, 2), "in");
    EXPECT_EQ(platform_descriptor_size(fd), 2);
    platform_close(fd);
    EXPECT_EQ(platform_file_size("C:DATA2/NESTED/DEEP.TXT"), 4);
    EXPECT_EQ(platform_file_size("C:MISSING.TXT"), -1);
    EXPECT_EQ(platform_open_read("C:MISSING.TXT"), -1);
    // The typed case differs from OUT.txt on disk, so the removal works only if it goes through
    // the mapping.
    EXPECT_EQ(platform_remove("C:OUT.TXT"), 0);
    EXPECT_FALSE(test_support::file_exists(dir_.file("OUT.txt")));
    EXPECT_EQ(platform_remove("C:OUT.TXT"), 0) << "a missing file is not an error";
}

TEST_F(FileNames, UserExitNameTouchesNoFile) {
    // A real file with this name lies ready, so a call that passed the name on to the file system
    // would open or delete it and be noticed.
    test_support::write_file(dir_.file(":X"), "a file of that name");
    EXPECT_EQ(map_file_name(":X"), "");
    EXPECT_EQ(platform_open_read(":X"), -1);
    EXPECT_EQ(platform_create(":OUT"), -1);
    EXPECT_FALSE(test_support::file_exists(dir_.file(":OUT")));
    // Removal reports success, as it does for a missing file, yet the file must still be there
    // afterwards.
    EXPECT_EQ(platform_remove(":X"), 0);
    EXPECT_EQ(test_support::read_file(dir_.file(":X")), "a file of that name");
}

TEST_F(FileNames, FreeSpaceOfADrive) {
    // A drive whose directory doesn't exist reports 0 bytes free, not an error value.
    ScopedEnvironment missing("ORDAX_DRIVE_Q", (here_ + "/no/such/dir").c_str());
    EXPECT_EQ(drive_free_space('Q'), 0);
    ScopedEnvironment present("ORDAX_DRIVE_R", here_.c_str());
    int64_t reported = drive_free_space('R');
    auto available = static_cast<int64_t>(std::filesystem::space(here_).available);
    constexpr int64_t kSlack = 64LL << 20;  // other processes may write meanwhile
    EXPECT_GT(reported, 0);
    // The two figures are taken one after the other, so they may differ a little in either
    // direction.
    EXPECT_LT(std::llabs(reported - available), kSlack);
}

}  // namespace
