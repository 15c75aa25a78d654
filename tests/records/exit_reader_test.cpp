// The exit reader: records from the user input exit, end to end in the first buffer, with the
// exit never offered more room than the buffer has left.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/console_reporter.h"
#include "files/file_access.h"
#include "records/key_compare.h"
#include "records/record_reader.h"
#include "tests/support/test_support.h"

namespace {

// What the fake exit hands out, and what it was offered.
std::vector<std::string> exit_records;
// The exit's C signature has no place for a context, so its state is kept in globals that the
// fixture resets before each test.
size_t next_exit_record = 0;
std::vector<int> rooms_offered;
bool force_length = false;  // return forced_length instead of a record
int forced_length = 0;

}  // namespace

// Stands in for the user's routine: stores the next record if it fits the room offered.
extern "C" int user_input_exit(char* buffer, int room) {
    // Noted before any return, so the call that answers -1 is listed too.
    rooms_offered.push_back(room);
    // The buffer is left untouched, so a test with a forced length tries only how the reader
    // judges the number.
    if (force_length) return forced_length;
    if (next_exit_record >= exit_records.size()) return -1;
    const std::string& record = exit_records[next_exit_record++];
    // The length includes the closing NUL: \"abc\" is returned as 4.
    int length = static_cast<int>(record.size()) + 1;
    // ADD_FAILURE does not leave the function. The return keeps the copy from running past the
    // room and ends the input.
    if (length > room) {
        ADD_FAILURE() << "a record of " << length << " bytes offered " << room;
        return -1;
    }
    std::memcpy(buffer, record.c_str(), static_cast<size_t>(length));
    return length;
}

namespace {

// Unsigned, because the bytes are compared as unsigned char. In a signed char this value would be
// negative and never match.
constexpr unsigned char kSlackMark = 0xA5;

// gtest builds a new fixture for each test, so the members start afresh. A test calls make_buffer
// once and then read for each load.
class ExitReader : public testing::Test {
protected:
    void SetUp() override {
        exit_records.clear();
        next_exit_record = 0;
        rooms_offered.clear();
        force_length = false;
        buffers_.assign(kMaxTextBuffers, nullptr);
    }
    void TearDown() override {
        // The buffer comes from malloc, so it goes back with free, which ignores the null entries.
        for (char* buffer : buffers_) std::free(buffer);
    }
    // Allocates the slack beyond the room but tells the reader only of the room. The slack is
    // filled with the mark so that read can see whether it was written to.
    void make_buffer(int64_t room, int64_t capacity) {
        room_ = room;
        buffers_[0] = static_cast<char*>(std::malloc(static_cast<size_t>(room + kRecordSlack)));
        std::memset(buffers_[0] + room, kSlackMark, kRecordSlack);
        table_.assign(static_cast<size_t>(capacity), RecordEntry{nullptr, 0});
        capacity_ = capacity;
    }
    // Runs one load and collects its records. A result of -1 means that the exit has ended, and
    // that load may still have delivered records. The longest length and the byte count are not
    // reset here, so they carry over from load to load.
    int read(int16_t record_length, std::vector<std::string>* records) {
        int64_t count = -1;
        int result = reader_.read(table_.data(), &count, buffers_.data(), room_, kUserExitChannel,
                                  record_length, false, &capacity_, &longest_, &bytes_read_);
        records->clear();
        // Records are numbered from 1, so entry 0 is passed over.
        for (int64_t i = 1; i <= count; ++i) {
            const RecordEntry& entry = table_[static_cast<size_t>(i)];
            records->emplace_back(entry.text);
            // With a fixed length the entry holds that length, NUL included: 9 characters under a
            // record length of 10 give 10. Otherwise it is the length of the text alone.
            const size_t length = record_length > 0 ? static_cast<size_t>(record_length)
                                                    : records->back().size();
            EXPECT_EQ(entry.length, length);
        }
        for (int64_t at = 0; at < kRecordSlack; ++at)
            EXPECT_EQ(static_cast<unsigned char>(buffers_[0][room_ + at]), kSlackMark);
        return result;
    }
    std::vector<char*> buffers_;
    ::RecordReader reader_{":", console_reporter()};
    int64_t capacity_ = 0;
    std::vector<RecordEntry> table_;
    int64_t room_ = 0;
    int64_t longest_ = 0;
    int64_t bytes_read_ = 0;
};

TEST_F(ExitReader, StoresRecordsEndToEndUntilTheExitEnds) {
    make_buffer(10000, 100);
    exit_records = {"abc", "x", "hello"};
    std::vector<std::string> records;
    EXPECT_EQ(read(0, &records), -1);
    EXPECT_EQ(records, exit_records);
    // Each record begins right after the NUL of the one before: 3 + 1 bytes on, then 1 + 1.
    EXPECT_EQ(table_[2].text, table_[1].text + 4);
    EXPECT_EQ(table_[3].text, table_[2].text + 2);
    EXPECT_EQ(bytes_read_, 4 + 2 + 6);
    EXPECT_EQ(longest_, 5 + 2);  // a line is written with CR LF
    // Three records make four calls, the last of which learns that there are no more. The room
    // shrinks by 4, 2 and 6.
    EXPECT_EQ(rooms_offered, (std::vector<int>{10000, 9996, 9994, 9988}));
}

// The record size leaves out the NUL, so each record takes one byte more in the buffer.
struct LimitCase {
    const char* name;
    int16_t record_length;
    int64_t room;
    int64_t capacity;
    int record_size;  // characters of every record
    int records;
};
// Test lists and CTest logs show a row by its name.
void PrintTo(const LimitCase& row, std::ostream* out) { *out << row.name; }

// ExitReader is already a testing::Test, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class ExitReaderLimits : public ExitReader, public testing::WithParamInterface<LimitCase> {};

TEST_P(ExitReaderLimits, StopsAtTheRoomOrTableAndCarriesOnNextLoad) {
    const LimitCase& c = GetParam();
    make_buffer(c.room, c.capacity);
    for (int i = 0; i < c.records; ++i) exit_records.push_back(std::string(static_cast<size_t>(c.record_size), static_cast<char>('a' + i % 26)));
    // The room that must be free before another record is asked for: one record when the length is
    // fixed, otherwise 4096 bytes.
    const int64_t space = c.record_length > 0 ? c.record_length : 4096;
    const int64_t length = c.record_size + 1;
    std::vector<std::string> all;
    std::vector<std::string> records;
    int result = 0;
    // The bound stops a reader that never reports the end from looping forever.
    for (int loads = 0; loads < 1000 && result != -1; ++loads) {
        size_t before = rooms_offered.size();
        result = read(c.record_length, &records);
        all.insert(all.end(), records.begin(), records.end());
        // Each call is offered exactly what is left of the room.
        for (size_t k = before; k < rooms_offered.size(); ++k)
            EXPECT_EQ(rooms_offered[k], c.room - static_cast<int64_t>(k - before) * length);
        // Any other result is the length of the last record, which was stored but did not end the
        // input.
        if (result != -1) {
            EXPECT_EQ(result, length);
            int64_t used = static_cast<int64_t>(records.size()) * length;
            bool table_full = static_cast<int64_t>(records.size()) >= c.capacity - 2;
            // A load must stop neither too early nor too late. With a room of 8292 the limit is
            // 8292 - 4096 = 4196: four records of 1001 bytes use 4004, so a fifth is read, and
            // 5005 ends the load. A room smaller than the space still takes one record, hence the
            // exception for a single one.
            EXPECT_TRUE(table_full || used >= c.room - space) << c.name;
            EXPECT_TRUE(table_full || records.size() == 1 || used - length < c.room - space) << c.name;
        }
    }
    // Joined together, the loads must give every record once and in order, with none lost where
    // one load ends and the next begins.
    EXPECT_EQ(all, exit_records) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ExitReaderLimits,
    testing::Values(LimitCase{"lines keep 4096 bytes free", 0, 2 * 4096 + 100, 1000, 1000, 12},
                    LimitCase{"delimited lines keep 4096 bytes free", -1, 2 * 4096 + 100, 1000, 1000, 12},
                    LimitCase{"fixed records keep one record free", 10, 35, 1000, 9, 7},
                    LimitCase{"table keeps two entries free", 0, 100000, 5, 3, 10},
                    LimitCase{"room smaller than the space", 0, 100, 1000, 40, 5}),
    [](const testing::TestParamInfo<LimitCase>& info) {
        // The row names hold blanks, which gtest does not allow in test names.
        return test_support::test_name_of(info.param.name);
    });

// A table of 4 keeps two entries free, so the long record and b fill the first load and c comes in
// the second. The shorter second load must not lower the 20 + 2 of the first.
TEST_F(ExitReader, LongestRecordKeepsTheLongestOfEveryLoad) {
    make_buffer(10000, 4);
    exit_records = {"a much longer record", "b", "c"};
    std::vector<std::string> records;
    read(0, &records);
    read(0, &records);
    EXPECT_EQ(longest_, 20 + 2);
}

TEST_F(ExitReader, ALengthBeyondTheRoomEndsTheRun) {
    make_buffer(100, 100);
    force_length = true;
    // One byte more than the room, a zero that not even an empty record gives because of its NUL,
    // and a negative number other than the -1 that means the end.
    for (int bad : {101, 0, -2}) {
        forced_length = bad;
        std::vector<std::string> records;
        // The read runs in a child process, which must exit with status 4 and write the message to
        // stderr, so the loop can go on to the next value.
        EXPECT_EXIT(read(0, &records), testing::ExitedWithCode(4), "user input exit returned a record length")
            << bad;
    }
}

}  // namespace
