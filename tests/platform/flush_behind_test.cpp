// Tests of the flushes behind the writes: files written while one task flushes them, settled
// and untracked, on one thread and on several.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/flush_behind.h"
#include "tests/support/test_support.h"

namespace {

using test_support::read_file;
using test_support::TempDir;

// Descriptors of this process open on a file whose path starts with prefix.
int descriptors_on(const std::string& prefix) {
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    while (dirent* entry = readdir(fds)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, static_cast<size_t>(length)).rfind(prefix, 0) == 0)
            ++count;
    }
    closedir(fds);
    return count;
}

// Files written in turn, each write followed by a flush behind it, as the sort phase deals its
// strings: every byte is in its file once settled, and untracking leaves no descriptor of the
// flushes open, also when a later file gets the number of an untracked one.
TEST(FlushBehind, FilesWrittenWhileFlushedHoldTheirBytesAndLeaveNoDescriptor) {
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("ORDAX_THREADS=") + threads);
        setenv("ORDAX_THREADS", threads, 1);
        TempDir dir;
        for (int round = 0; round < 2; ++round) {
            std::vector<int> fds;
            std::vector<std::string> expected(4);
            for (int f = 0; f < 4; ++f) {
                const std::string name = dir.file("work" + std::to_string(round) + std::to_string(f));
                fds.push_back(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
                ASSERT_GE(fds.back(), 0);
                track_flush_behind(fds.back());
            }
            for (int block = 0; block < 200; ++block) {
                const int f = block % 4;
                const std::string bytes(4096 + block, static_cast<char>('a' + block % 26));
                ASSERT_EQ(platform_write(fds[f], bytes.data(), static_cast<int64_t>(bytes.size())),
                          static_cast<int64_t>(bytes.size()));
                expected[f] += bytes;
                flush_behind(fds[f]);
            }
            for (int f = 0; f < 4; ++f) {
                EXPECT_EQ(settle_flush_behind(fds[f]), 0);
                untrack_flush_behind(fds[f]);
                platform_close(fds[f]);
            }
            EXPECT_EQ(descriptors_on(dir.path() + "/"), 0) << "a flush's descriptor stayed open";
            for (int f = 0; f < 4; ++f)
                EXPECT_EQ(read_file(dir.file("work" + std::to_string(round) + std::to_string(f))),
                          expected[f]);
        }
        unsetenv("ORDAX_THREADS");
    }
}

// A descriptor that is not tracked is only flushed when settled.
TEST(FlushBehind, AnUntrackedFileIsFlushedOnlyWhenSettled) {
    TempDir dir;
    const int fd = ::open(dir.file("plain").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(platform_write(fd, "abc", 3), 3);
    flush_behind(fd);
    EXPECT_EQ(descriptors_on(dir.path() + "/"), 1);
    EXPECT_EQ(settle_flush_behind(fd), 0);
    platform_close(fd);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_EQ(settle_flush_behind(ends[1]), -1) << "a pipe cannot be flushed to a disk";
    platform_close(ends[0]);
    platform_close(ends[1]);
}

}  // namespace
