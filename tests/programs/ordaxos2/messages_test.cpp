// Messages of failures that must say which file and why: a write that fails names the file
// being written, an output whose folder may not be written says that the folder must be.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

using test_support::binary_path;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

namespace {

// The second write of a small job in memory is its output's: it fails as a full disk would.
TEST(Messages, AFailedWriteNamesTheFileBeingWritten) {
    TempDir dir;
    write_file(dir.file("IN.TXT"), "b\r\na\r\n");
    auto result = run_program({binary_path("ORDAXOS2"), "-Q", "S", "C", "C", "IN.TXT", "OUT.TXT",
                               "V", "1", "1", "C", "A", "0"},
                              "", dir.path(), {"ORDAX_FAIL_WRITE=2"});
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_NE(result.err.find("Output error on  output drive  channel "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(".\nNo space left on device\nThe file being written is "
                              "OUT.TXT.ordax-tmp.\n"),
              std::string::npos)
        << result.err;
}

// A writable output in a folder that may not be written: the temporary file beside it cannot
// be made, and the message says so rather than blaming the output.
TEST(Messages, AnOutputInAFolderThatMayNotBeWrittenSaysSo) {
    SKIP_UNLESS_UNPRIVILEGED("root may write in any folder");
    TempDir dir;
    const std::string folder = dir.file("locked");
    mkdir(folder.c_str(), 0700);
    write_file(dir.file("IN.TXT"), "b\r\na\r\n");
    write_file(folder + "/OUT.TXT", "the old output\r\n");
    chmod((folder + "/OUT.TXT").c_str(), 0600);
    chmod(folder.c_str(), 0500);
    auto result = run_program({binary_path("ORDAXOS2"), "-Q", "S", "C", "C", "IN.TXT",
                               "locked/OUT.TXT", "V", "1", "1", "C", "A", "0"},
                              "", dir.path());
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_NE(result.err.find("Unable to create C:LOCKED/OUT.TXT.  Processing Terminated.\n"
                              "Permission denied\nThe output is written as "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("OUT.TXT.ordax-tmp beside it and renamed over it: its folder must "
                              "be writable.\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(read_file(folder + "/OUT.TXT"), "the old output\r\n");
}

}  // namespace
