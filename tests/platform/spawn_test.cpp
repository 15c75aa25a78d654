// Tests of starting programs: beside our executable, on PATH, arguments passed literally.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/spawn.h"
#include "platform_test_support.h"
#include "tests/support/test_support.h"

namespace {

using platform_test::ScopedEnvironment;
using platform_test::ScopedWorkingDirectory;
using test_support::TempDir;

// Starts platform_probe or a small script through run_program and judges the outcome by the exit
// status or by the file the program leaves. PATH and the working directory are changed by scoped
// guards, so each test decides where a program can be found. This helper gives a file the execute
// permission it needs to be started.
void make_executable(const std::string& path) {
    ASSERT_EQ(chmod(path.c_str(), 0700), 0);
}

TEST(Spawn, ExecutableDirectoryHoldsThisTest) {
    std::string directory = executable_directory();
    ASSERT_FALSE(directory.empty());
    // Compares the directories themselves, so a symbolic link or another spelling of the path
    // makes no difference.
    EXPECT_TRUE(std::filesystem::equivalent(directory, std::filesystem::path(test_support::binary_path("platform_probe")).parent_path()));
}

TEST(Spawn, ProgramOnPathGetsItsArgumentsLiterally) {
    TempDir bin;
    TempDir work;
    // Files that a shell would match with *.* or that $ expansions could touch.
    test_support::write_file(work.file("a.txt"), "");
    test_support::write_file(work.file("b.dat"), "");
    // The copy has a name of its own, so it can be found only through PATH and not beside this
    // test.
    std::filesystem::copy_file(test_support::binary_path("platform_probe"), bin.file("ordax-path-probe"));
    make_executable(bin.file("ordax-path-probe"));
    // The missing directory comes first: the search has to go on past it.
    ScopedEnvironment path("PATH", (std::string("/nonexistent:") + bin.path()).c_str());
    ScopedWorkingDirectory cwd(work.path());
    const std::vector<std::string> arguments = {"*.*", "", ",", " , ", "filepick.$$$", "$HOME", "a b;c|d", "`id`"};
    std::vector<std::string> argv = {"ordax-path-probe", "args", work.file("args.out")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(run_program(argv), 0);
    std::string expected;
    // The probe writes one argument to a line, so the empty argument must appear as an empty line.
    for (const std::string& argument : arguments) expected += argument + "\n";
    EXPECT_EQ(test_support::read_file(work.file("args.out")), expected);
}

TEST(Spawn, ProgramBesideOurExecutableComesFirst) {
    TempDir bin;
    TempDir work;
    // A program of the same name on PATH that would leave a different mark.
    test_support::write_file(bin.file("platform_probe"), "#!/bin/sh\necho path > \"$2\"\n");
    make_executable(bin.file("platform_probe"));
    ScopedEnvironment path("PATH", bin.path().c_str());
    // Both programs write to the file given as second argument, and its text tells which one ran.
    EXPECT_EQ(run_program({"platform_probe", "args", work.file("mark"), "beside"}), 0);
    EXPECT_EQ(test_support::read_file(work.file("mark")), "beside\n");
}

TEST(Spawn, ExitStatusAndFailureToStart) {
    EXPECT_EQ(run_program({"platform_probe", "exit", "3"}), 3);
    EXPECT_EQ(run_program({"platform_probe", "exit", "0"}), 0);
    ScopedEnvironment path("PATH", "/nonexistent");
    // Cleared so that ENOENT can only stem from the failed start.
    errno = 0;
    EXPECT_EQ(run_program({"ordax-no-such-program"}), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(run_program({}), -1);
}

}  // namespace
