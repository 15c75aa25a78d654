// Tests of the file services: whole transfers over pipes, parallel reads and the fault seams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/fault_seams.h"
#include "platform/file_io.h"
#include "platform_test_support.h"
#include "tests/support/test_support.h"

namespace {

using test_support::TempDir;

// A pattern that shows where a transfer lost or repeated bytes.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    // The i / 251 term shifts the run of multiples of 7, which alone would repeat every 256 bytes:
    // byte 0 is 0, but byte 256 is (1792 + 1) & 0xFF = 1. A block lost or repeated at a
    // power-of-two boundary therefore shows up in the comparison.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

TEST(FileIo, ReadAndWriteLoopOverPartialTransfers) {
    // A pipe moves at most its buffer per call, so both sides see partial transfers.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string sent = pattern(3 << 20);
    // Ten bytes more than will arrive, so the read cannot return because its buffer is full; only
    // the end of input can stop it.
    std::string received(sent.size() + 10, '\0');
    int64_t got = 0;
    // The reader must be running before the write starts: 3 MiB does not fit in the pipe, and the
    // write would block with nobody draining it.
    std::thread reader([&] { got = platform_read(ends[0], received.data(), static_cast<int64_t>(received.size())); });
    EXPECT_EQ(platform_write(ends[1], sent.data(), static_cast<int64_t>(sent.size())),
              static_cast<int64_t>(sent.size()));
    // Closing the write end gives the reader its end of input. It has to come before the join,
    // which would otherwise wait forever; got may be read only after the join.
    platform_close(ends[1]);
    reader.join();
    platform_close(ends[0]);
    ASSERT_EQ(got, static_cast<int64_t>(sent.size())) << "the read stops only at the end of input";
    EXPECT_EQ(received.substr(0, sent.size()), sent);
}

TEST(FileIo, ReadAtTakesItsOffsetAndLeavesThePosition) {
    TempDir dir;
    const std::string bytes = pattern(5000);
    test_support::write_file(dir.file("IN.DAT"), bytes);
    int fd = platform_open_read(dir.file("IN.DAT").c_str());
    ASSERT_GE(fd, 0);
    char first[10];
    // Moves the position off 0, so the check for 10 further down can tell an untouched position
    // from a rewound one.
    ASSERT_EQ(platform_read(fd, first, 10), 10);
    std::string part(100, '\0');
    EXPECT_EQ(platform_read_at(fd, part.data(), 100, 4000), 100);
    EXPECT_EQ(part, bytes.substr(4000, 100));
    EXPECT_EQ(platform_read_at(fd, part.data(), 100, 4950), 50) << "stops at the end of the file";
    EXPECT_EQ(platform_position(fd), 10);
    platform_close(fd);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // A pipe cannot seek, so both the position query and the positioned read report -1.
    EXPECT_EQ(platform_position(ends[0]), -1);
    EXPECT_EQ(platform_read_at(ends[0], part.data(), 1, 0), -1);
    platform_close(ends[0]);
    platform_close(ends[1]);
}

TEST(FileIo, ParallelReadGivesWhatOneReadGives) {
    // Pieces are 8 MiB: these reads take the parallel path, short ones and pipes the plain one.
    TempDir dir;
    // Five whole 8 MiB pieces and a remainder of 1 MiB + 123 bytes, so the last piece is a partial
    // one.
    const std::string bytes = pattern((41 << 20) + 123);
    test_support::write_file(dir.file("IN.DAT"), bytes);
    struct Case {
        int64_t start;  // offset the read begins at
        int64_t count;  // bytes asked for
    };
    const int64_t size = static_cast<int64_t>(bytes.size());
    // The counts run past the end, stop exactly at it or fall short of it. The last two starts
    // leave 10 bytes and none, so a request for 100 must give 10 and 0.
    const Case cases[] = {{0, size + 4096}, {0, size}, {1000, 20 << 20}, {(9 << 20) + 7, size},
                          {0, 3 << 20}, {size - 10, 100}, {size, 100}};
    for (const char* threads : {"1", "4"}) {
        platform_test::ScopedEnvironment entry("ORDAX_THREADS", threads);
        for (const Case& c : cases) {
            int fd = platform_open_read(dir.file("IN.DAT").c_str());
            ASSERT_GE(fd, 0);
            std::string skipped(static_cast<size_t>(c.start), '\0');
            // The parallel read takes no offset and begins at the descriptor's position, so
            // reading c.start bytes first is what sets the start of the case.
            ASSERT_EQ(platform_read(fd, skipped.data(), c.start), c.start);
            std::string into(static_cast<size_t>(c.count), '\0');
            // For the start (9 << 20) + 7 with a count of size, this is the 32 MiB + 116 bytes
            // left in the file.
            const int64_t expected = std::min(c.count, size - c.start);
            EXPECT_EQ(platform_read_parallel(fd, into.data(), c.count), expected)
                << threads << " threads, at " << c.start << " for " << c.count;
            EXPECT_EQ(into.substr(0, static_cast<size_t>(expected)),
                      bytes.substr(static_cast<size_t>(c.start), static_cast<size_t>(expected)));
            EXPECT_EQ(platform_position(fd), c.start + expected) << "the next read goes on there";
            platform_close(fd);
        }
        // A pipe has no offset to read pieces at; it is read through to its end.
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const std::string sent = pattern(3 << 20);
        std::string received(sent.size() + 10, '\0');
        // Writes from its own thread because the pipe holds less than 3 MiB, and closes its end
        // itself so that the read below meets the end of input.
        std::thread writer([&] {
            platform_write(ends[1], sent.data(), static_cast<int64_t>(sent.size()));
            platform_close(ends[1]);
        });
        const int64_t room = static_cast<int64_t>(received.size());
        EXPECT_EQ(platform_read_parallel(ends[0], received.data(), room),
                  static_cast<int64_t>(sent.size()));
        writer.join();
        platform_close(ends[0]);
        EXPECT_EQ(received.substr(0, sent.size()), sent);
    }
}

TEST(FileIo, ParallelReadCountsAsOneReadForTheFaultSeam) {
    TempDir dir;
    const std::string bytes = pattern(40 << 20);
    test_support::write_file(dir.file("IN.DAT"), bytes);
    platform_test::ScopedEnvironment entry("ORDAX_THREADS", "4");
    int fd = platform_open_read(dir.file("IN.DAT").c_str());
    ASSERT_GE(fd, 0);
    std::string into(bytes.size(), '\0');
    // Each 20 MiB call spans three pieces. If the seam counted pieces instead of calls, the first
    // call would already fail.
    platform_fail_nth_read(2);
    EXPECT_EQ(platform_read_parallel(fd, into.data(), 20 << 20), 20 << 20);
    // Cleared so that the EIO checked below can only come from this read.
    errno = 0;
    EXPECT_EQ(platform_read_parallel(fd, into.data(), 20 << 20), -1) << "the second read fails";
    EXPECT_EQ(errno, EIO);
    // The file holds just 40 MiB, so a full 20 MiB here also shows that the failed read left the
    // position at 20 MiB.
    EXPECT_EQ(platform_read_parallel(fd, into.data(), 20 << 20), 20 << 20) << "and only that one";
    platform_fail_nth_read(0);
    platform_close(fd);
}

TEST(FileIo, ReadOfAClosedDescriptorFails) {
    char byte;
    errno = 0;
    EXPECT_EQ(platform_read(-1, &byte, 1), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(FileIo, FaultSeamMakesTheChosenWriteShort) {
    struct Case {
        int n;            // the write that fails, counted from the arming
        int writes;       // writes made
    };
    // First write, a middle write, and a fifth write that is never reached because only two are
    // made.
    const Case cases[] = {{1, 3}, {3, 4}, {5, 2}};
    for (const Case& c : cases) {
        TempDir dir;
        std::string name = dir.file("OUT.DAT");
        int fd = platform_create(name.c_str());
        ASSERT_GE(fd, 0);
        const std::string block = pattern(1000);
        platform_fail_nth_write(c.n);
        std::string expected_file;
        for (int i = 1; i <= c.writes; ++i) {
            errno = 0;
            int64_t written = platform_write(fd, block.data(), static_cast<int64_t>(block.size()));
            if (i == c.n) {
                // The chosen write still transfers part of the block and returns that count, not
                // -1; errno is what carries the reason.
                EXPECT_GT(written, 0) << "case " << c.n;
                EXPECT_LT(written, static_cast<int64_t>(block.size())) << "case " << c.n;
                EXPECT_EQ(errno, ENOSPC) << "case " << c.n;
            } else {
                EXPECT_EQ(written, static_cast<int64_t>(block.size())) << "case " << c.n << " write " << i;
            }
            // Built from the returned counts, so the final comparison proves that a short write
            // left exactly the bytes it reported, with later writes following directly behind
            // them.
            if (written > 0) expected_file += block.substr(0, static_cast<size_t>(written));
        }
        // In the case {5, 2} the seam is still armed here; without this it could strike a later
        // write in the same process.
        platform_fail_nth_write(0);
        platform_close(fd);
        EXPECT_EQ(test_support::read_file(name), expected_file) << "case " << c.n;
    }
}

TEST(FileIo, FaultSeamTurnedOffWritesEverything) {
    TempDir dir;
    std::string name = dir.file("OUT.DAT");
    int fd = platform_create(name.c_str());
    ASSERT_GE(fd, 0);
    // Three writes follow, so an arming that survived the 0 would hit the second one and leave
    // fewer than 1500 bytes.
    platform_fail_nth_write(2);
    platform_fail_nth_write(0);
    const std::string block = pattern(500);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(platform_write(fd, block.data(), static_cast<int64_t>(block.size())), 500);
    platform_close(fd);
    EXPECT_EQ(test_support::read_file(name).size(), 1500u);
}

TEST(FileIo, EnvironmentEntryMakesABuiltProgramWriteShort) {
    struct Case {
        const char* setting;   // value of ORDAX_FAIL_WRITE, or null for none
        int failing_write;     // 1-based write that comes up short, 0 for none
    };
    // A value that is not a number behaves like an unset entry: every write is whole.
    const Case cases[] = {{"2", 2}, {"1", 1}, {nullptr, 0}, {"junk", 0}};
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> environment;
        if (c.setting != nullptr) environment.push_back(std::string("ORDAX_FAIL_WRITE=") + c.setting);
        // The probe is a separate process, so the seam can only be armed through its environment.
        auto result = test_support::run_program(
            {test_support::binary_path("platform_probe"), "write", "C:OUT.DAT", "3"}, "", dir.path(),
            environment);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        std::string expected;
        std::string expected_file;
        for (int i = 1; i <= 3; ++i) {
            // Writes count from 1, so a failing_write of 0 matches none. With "2" the probe
            // reports 100, 50 and 100 bytes, and the file holds 250.
            bool short_write = i == c.failing_write;
            expected += short_write ? "50 " + std::string(std::strerror(ENOSPC)) + "\n" : "100 ok\n";
            expected_file += std::string(short_write ? 50 : 100, 'w');
        }
        EXPECT_EQ(result.out, expected) << (c.setting ? c.setting : "unset");
        EXPECT_EQ(test_support::read_file(dir.file("OUT.DAT")), expected_file);
    }
}

}  // namespace
