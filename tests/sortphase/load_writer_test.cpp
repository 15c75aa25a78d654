// The writers of one sorted load: byte formats, buffers, the user exit and write errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/console_reporter.h"
#include "engine/line_end.h"
#include "files/file_access.h"
#include "job/settings.h"
#include "platform/fault_seams.h"
#include "platform/file_io.h"
#include "records/key_compare.h"
#include "sortphase/load_writer.h"
#include "sortphase/sort_phase.h"
#include "tests/sortphase/sort_fixtures.h"
#include "tests/support/test_support.h"

using namespace sort_fixtures;
using test_support::read_file;
using test_support::TempDir;

namespace {

// Records in memory as the reader leaves them (lines NUL-ended), and a table with spare
// entries behind them.
struct Load {
    std::vector<std::vector<char>> texts;
    std::vector<RecordEntry> table;

    Load(const std::vector<std::string>& records, bool lines, int64_t spare_entries) {
        for (const std::string& record : records) {
            std::vector<char> text(record.begin(), record.end());
            if (lines) text.push_back('\0');
            text.resize(text.size() + kRecordSlack);
            texts.push_back(std::move(text));
        }
        table.assign(records.size() + 1 + spare_entries, {nullptr, 0});
        for (size_t i = 0; i < texts.size(); ++i)
            table[i + 1] = {texts[i].data(), static_cast<uint32_t>(records[i].size())};
    }
    int64_t count() const { return static_cast<int64_t>(texts.size()); }
    LoadLayout layout() {
        return layout_of(table.data(), static_cast<int64_t>(table.size()));
    }
};

// Writes the load in table order to a new file and returns the file's bytes; lines end as the
// input's first line did (line_end).
std::string written(Load& load, const TempDir& dir, LineEnd line_end = LineEnd::kCrLf) {
    const std::string path = dir.file("out.dat");
    const int32_t channel = create_output_file(path.c_str(), console_reporter());
    write_records(load.layout(), load.count(), channel, line_end, console_reporter());
    platform_close(channel);
    return read_file(path);
}

TEST(LoadWriter, RecordsTakeTheFormatOfTheirFiles) {
    struct Case {
        const char* what;
        int16_t record_length;
        LineEnd line_end;  // the form the input's lines ended with
        std::vector<std::string> records;
        std::string bytes;
    };
    const LineEnd crlf = LineEnd::kCrLf;
    const LineEnd lf = LineEnd::kLf;
    const Case cases[] = {
        {"fixed 10-byte records", 10, crlf, {"0123456789", "abcdefghij", "ABCDEFGHIJ"},
         "0123456789abcdefghijABCDEFGHIJ"},
        {"fixed records after LF lines", 4, lf, {"abcd", "wxyz"}, "abcdwxyz"},
        {"fixed records with NULs", 4, crlf, {std::string("a\0b\0", 4), "wxyz"},
         std::string("a\0b\0wxyz", 8)},
        {"variable lines", 0, crlf, {"A", "B"}, "A\r\nB\r\n"},
        {"variable lines of an LF input", 0, lf, {"A", "B"}, "A\nB\n"},
        {"empty lines", 0, crlf, {"", "x", ""}, "\r\nx\r\n\r\n"},
        {"delimited lines", -1, crlf, {"\"b\",2", "a,1"}, "\"b\",2\r\na,1\r\n"},
        {"delimited lines of an LF input", -1, lf, {"\"b\",2", "a,1"}, "\"b\",2\na,1\n"},
        {"a line holding a NUL is written whole", 0, crlf, {std::string("ab\0cd", 5)},
         std::string("ab\0cd\r\n", 7)},
        {"an LF line holding a NUL is written whole", -1, lf, {std::string("\0,b", 3)},
         std::string("\0,b\n", 4)},
    };
    for (const Case& c : cases) {
        for (int64_t spare : {0, 16, 100000}) {  // no tail, no spare tail, a tail to borrow
            TempDir dir;
            describe_job('S', c.record_length, 0, 1, false);
            sort_params.longest_record = 4;
            Load load(c.records, c.record_length <= 0, spare);
            EXPECT_EQ(written(load, dir, c.line_end), c.bytes)
                << c.what << ", " << spare << " spare entries";
        }
    }
}

TEST(LoadWriter, ManyRecordsAndRecordsLongerThanTheBufferGoOutWholeAndInOrder) {
    struct Case {
        const char* what;
        int16_t record_length;
        int64_t count;
        size_t long_line;  // length of one line in the middle, 0 for none
    };
    const Case cases[] = {
        {"fixed records filling the buffer many times", 4096, 300, 0},
        {"lines filling the buffer many times", 0, 40000, 0},
        {"a line longer than the buffer", 0, 1000, 300000},
    };
    for (const Case& c : cases) {
        for (int64_t spare : {0, 1000000}) {
            TempDir dir;
            const int length = c.record_length > 0 ? c.record_length : 37;
            auto records = make_records(c.count, length, 0, 3, 26, 5);
            if (c.long_line) records[c.count / 2] = std::string(c.long_line, 'L');
            describe_job('S', c.record_length, 0, 3, false);
            sort_params.longest_record = 39;
            Load load(records, c.record_length == 0, spare);
            const std::string expected =
                c.record_length > 0 ? as_fixed_file(records) : as_lines_file(records);
            EXPECT_TRUE(written(load, dir) == expected) << c.what << ", " << spare << " spare";
        }
    }
}

TEST(LoadWriter, SortAndWriteSortsAndReportsTheLoad) {
    TempDir dir;
    describe_job('Q', 3, 0, 3, false);
    Load load({"ccc", "aaa", "bbb"}, false, 50);
    const std::string path = dir.file("out.dat");
    const int32_t channel = create_output_file(path.c_str(), console_reporter());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    sort_and_write(load.layout(), load.count(), job_order(), job_method(), channel, "C:OUT.DAT",
                 LineEnd::kCrLf, 0, 100, console_reporter());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    platform_close(channel);
    EXPECT_EQ(read_file(path), "aaabbbccc");
    EXPECT_EQ(out, std::string(blank_line) + "  0% Complete. \r100% Complete.  3 records " +
                       "written to C:OUT.DAT.\r");
    EXPECT_EQ(err, "   ");
}

TEST(LoadWriter, UserExitGetsEachRecordWithTheLengthOfItsFormat) {
    struct Case {
        int16_t record_length;
        std::vector<std::string> records;
        std::string shown;  // what the default exit prints after its notice
    };
    const Case cases[] = {
        {0, {"one", "two"}, "one\ntwo\n"},
        {-1, {"a,b"}, "a,b\n"},
        {5, {std::string("ab\0de", 5)}, std::string("ab\0de\n", 6)},
    };
    for (const Case& c : cases) {
        describe_job('S', c.record_length, 0, 1, false);
        Load load(c.records, c.record_length <= 0, 20);
        testing::internal::CaptureStdout();
        write_records(load.layout(), load.count(), kUserExitChannel, LineEnd::kCrLf,
                      console_reporter());
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_GE(out.size(), c.shown.size());
        EXPECT_EQ(out.substr(out.size() - c.shown.size()), c.shown) << c.record_length;
    }
}

TEST(LoadWriterDeathTest, AShortWriteEndsTheRunNamingTheOutputDrive) {
    for (int16_t record_length : {0, 8}) {
        TempDir dir;
        describe_job('S', record_length, 0, 1, false);
        Load load(make_records(5000, 8, 0, 1, 26, 1), record_length == 0, 0);
        const std::string path = dir.file("out.dat");
        EXPECT_EXIT(
            {
                const int32_t channel = create_output_file(path.c_str(), console_reporter());
                platform_fail_nth_write(1);
                write_records(load.layout(), load.count(), channel, LineEnd::kCrLf,
                              console_reporter());
            },
            testing::ExitedWithCode(4), "Output error on  output drive  channel [0-9]+\\.\n.+");
    }
}

// On many threads the writes are the one-thread writer's, call by call: whichever write fails,
// the file holds the same bytes, and the run ends with the same status and message. The loads
// are large enough for the pool to gather them (a sixteenth of a load holds two buffers, and in
// the last case two buffers of two writes each), so each has more writes than buffers. The cases cut writes between a line and its line end,
// around lines longer than the buffer (whose length the job's longest-record figure
// understates, as its clamp may), through the table's tail and through an allocated buffer.
TEST(LoadWriterDeathTest, ManyThreadsMakeTheWritesOfOneThreadCallByCall) {
    struct Case {
        const char* what;
        int16_t record_length;
        std::vector<std::string> records;
        int64_t spare;    // table entries behind the load
        int64_t longest;  // the job's longest record
        int step;         // writes tried: the first four, then every step-th
    };
    // Lines of about 3000 bytes after the given ones, to about 6 MB.
    auto filled = [](std::vector<std::string> records) {
        for (int r = 0; r < 2000; ++r) records.push_back(std::string(2999 + r % 5, 'c'));
        return records;
    };
    const Case cases[] = {
        {"a line end opens a write", 0,
         filled({std::string(159000, 'a'), std::string(998, 'b')}), 0, 159002, 3},
        {"lines longer than the buffer", 0,
         filled({std::string(300000, 'L'), "short", std::string(170000, 'M')}), 0, 39, 3},
        {"lines gathered in the table's tail", 0, make_records(36000, 1000, 0, 3, 26, 5),
         200000, 1002, 5},
        {"fixed records", 4096, make_records(1300, 4096, 0, 3, 26, 5), 0, 4096, 3},
        {"fixed records gathered two writes a task", 4096, make_records(3000, 4096, 0, 3, 26, 5),
         0, 4096, 9},
    };
    for (const Case& c : cases) {
        describe_job('S', c.record_length, 0, 3, false);
        sort_params.longest_record = c.longest;
        Load load(c.records, c.record_length == 0, c.spare);
        const std::string whole =
            c.record_length > 0 ? as_fixed_file(c.records) : as_lines_file(c.records);
        TempDir dir;
        const std::string path = dir.file("out.dat");
        // The bytes left by a run whose n-th write fails, on the given threads.
        auto left = [&](int n, const char* threads, const char* message) {
            auto run = [&] {
                if (threads != nullptr) {
                    setenv("ORDAX_THREADS", threads, 1);
                } else {
                    unsetenv("ORDAX_THREADS");
                }
                const int32_t channel = create_output_file(path.c_str(), console_reporter());
                platform_fail_nth_write(n);
                write_records(load.layout(), load.count(), channel, LineEnd::kCrLf,
                              console_reporter());
                std::exit(0);
            };
            if (message == nullptr) {
                EXPECT_EXIT(run(), [](int) { return true; }, "");
            } else if (*message == '\0') {
                EXPECT_EXIT(run(), testing::ExitedWithCode(0), "") << c.what << ", write " << n;
            } else {
                EXPECT_EXIT(run(), testing::ExitedWithCode(4), message)
                    << c.what << ", write " << n;
            }
            return read_file(path);
        };
        int n = 1;
        for (;; n += n < 4 ? 1 : c.step) {
            const std::string one = left(n, "1", nullptr);
            const bool complete = one == whole;
            const std::string many =
                left(n, nullptr, complete ? "" : "Output error on  output drive  channel");
            EXPECT_TRUE(many == one) << c.what << ", write " << n;
            if (complete || n >= 200) break;
            EXPECT_TRUE(whole.compare(0, one.size(), one) == 0) << c.what << ", write " << n;
        }
        EXPECT_GE(n, 30) << c.what << ": too few writes to show anything";
        EXPECT_LT(n, 200) << c.what << ": the output never came out whole";
    }
}

}  // namespace
