// The record reader at its boundaries: lines across buffers and loads, the end of the data,
// fixed records against the table's capacity, buffer growth and the slack after every buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <memory>

#include "console/console_reporter.h"
#include "engine/job.h"
#include "engine/line_end.h"
#include "platform/file_io.h"
#include "records/key_compare.h"
#include "records/record_reader.h"
#include "tests/records/key_setup.h"
#include "tests/support/test_support.h"

namespace {

// A value other than NUL, so that a NUL or zeroed byte written past the room shows as a change. It
// is held as unsigned char because 0xA5 in a plain char may be negative, and the check in
// read_load casts the buffer byte for the same reason.
constexpr unsigned char kSlackMark = 0xA5;

// What one call of read gave. The records are copies, since the next load is read into the same
// buffers and the table entries then point at other text.
struct Load {
    int result = 0;
    std::vector<std::string> records;
};

// A test calls make_buffers, then open_input, then reads. The fixture has the same name as the
// class it tests, hence the leading :: wherever the reader itself is meant.
class RecordReader : public testing::Test {
protected:
    // Slots without a buffer must be null: the reader puts buffers of its own there when it grows,
    // inside_a_buffer skips null slots and TearDown frees whatever the slots hold.
    void SetUp() override { buffers_.assign(kMaxTextBuffers, nullptr); }

    // Frees the buffers the reader added as well as those of make_buffers; free takes the null
    // slots. It leaves fd_ and the old pointers in place, so a test that calls it between rounds
    // must call SetUp and set fd_ to -1 before it goes on, or a later TearDown could free or close
    // them twice.
    void TearDown() override {
        for (char* buffer : buffers_) std::free(buffer);
        if (fd_ >= 0) platform_close(fd_);
    }

    // count buffers of room bytes, each followed by the slack, marked so writes show.
    void make_buffers(int64_t room, int count, int64_t capacity) {
        room_ = room;
        for (int i = 0; i < count; ++i) {
            buffers_[i] = static_cast<char*>(std::malloc(static_cast<size_t>(room + kRecordSlack)));
            std::memset(buffers_[i], 0, static_cast<size_t>(room));
            std::memset(buffers_[i] + room, kSlackMark, kRecordSlack);
        }
        // Kept because only these buffers have marked slack; the slack check must not look at
        // buffers the reader allocates later.
        given_ = count;
        // The table has capacity entries including number 0, while read_load takes records from
        // entry 1 on.
        table_.assign(static_cast<size_t>(capacity), RecordEntry{nullptr, 0});
        capacity_ = capacity;
    }

    void open_input(const std::string& content) {
        std::string path = dir_.file("input.dat");
        test_support::write_file(path, content);
        fd_ = platform_open_read(path.c_str());
        ASSERT_GE(fd_, 0);
        // The reader is built from a pointer into this string, so it is a member that lasts as
        // long as the reader and not the local path.
        path_ = path;
        reader_ = std::make_unique<::RecordReader>(path_.c_str(), console_reporter());
    }

    // The range leaves the slack out: a record that begins at buffer + room_ fails. Buffers the
    // reader added count too, taken to have the same room.
    bool inside_a_buffer(const char* record) const {
        for (char* buffer : buffers_)
            if (buffer != nullptr && record >= buffer && record < buffer + room_) return true;
        return false;
    }

    // Makes one load and checks what holds for any load: entries point into a buffer, lengths or
    // NULs are in place, and the slack is untouched. A record_length of 0 reads lines, a positive
    // one fixed records.
    Load read_load(int16_t record_length) {
        Load load;
        // If read left the count unset, the loop from 1 would run zero times instead of walking
        // stray entries.
        int64_t count = -1;
        load.result = reader_->read(table_.data(), &count, buffers_.data(), room_, fd_,
                                    record_length, is_dbase_table(file_type_), &capacity_,
                                    &longest_, &bytes_read_);
        for (int64_t i = 1; i <= count; ++i) {
            const RecordEntry& entry = table_[static_cast<size_t>(i)];
            EXPECT_TRUE(inside_a_buffer(entry.text));
            // A line is followed by the NUL the field search ends at.
            if (record_length > 0) {
                // Fixed records lie back to back, so the byte after one may be the first of the
                // next and no NUL can be asked for.
                EXPECT_EQ(entry.length, static_cast<uint32_t>(record_length));
            } else {
                // Looked up at the stored length and not with strlen, because a line may hold NULs
                // as data.
                EXPECT_EQ(entry.text[entry.length], '\0');
            }
            load.records.emplace_back(entry.text, entry.length);
        }
        // The first changed byte ends the check, so an overrun gives one message and not one for
        // each byte of slack.
        for (int i = 0; i < given_; ++i)
            for (int64_t at = 0; at < kRecordSlack; ++at)
                if (static_cast<unsigned char>(buffers_[i][room_ + at]) != kSlackMark) {
                    ADD_FAILURE() << "slack byte " << at << " of buffer " << i << " written";
                    return load;
                }
        return load;
    }

    // Every load until the input ends; loads before the last are never empty.
    std::vector<Load> read_all(int16_t record_length) {
        std::vector<Load> loads;
        for (int guard = 0; guard < 100000; ++guard) {
            loads.push_back(read_load(record_length));
            // Tested before the empty check, since the last load may rightly be empty: an input
            // that exactly fills the load before it ends with -1 and no records.
            if (loads.back().result == -1) return loads;
            if (loads.back().records.empty()) {
                ADD_FAILURE() << "a full load without records";
                return loads;
            }
        }
        // Reached only after 100000 loads, so a reader that never reports the end fails the test
        // instead of hanging it.
        ADD_FAILURE() << "the input never ended";
        return loads;
    }

    // Joins the loads in order, which lets a test compare the records without knowing where the
    // loads were cut.
    static std::vector<std::string> all_records(const std::vector<Load>& loads) {
        std::vector<std::string> records;
        for (const Load& load : loads) records.insert(records.end(), load.records.begin(), load.records.end());
        return records;
    }

    test_support::TempDir dir_;
    std::vector<char*> buffers_;
    std::vector<RecordEntry> table_;
    // Handed to read by address: the reader lowers it when it gives up table entries for more
    // buffers.
    int64_t capacity_ = 0;
    std::string path_;
    std::unique_ptr<::RecordReader> reader_;
    uint8_t file_type_ = 0;
    int64_t room_ = 0;
    int given_ = 0;
    int fd_ = -1;
    // Passed again with each load, and after the last one expected to hold the longest line of the
    // whole input, not of that load.
    int64_t longest_ = 0;
    int64_t bytes_read_ = 0;
};

// The lines of content by the rules of the line reader: an LF ends a line, a CR right before
// it belongs to the line end, a 0x1A right after a line end ends the data, and the bytes after
// the last LF are a line without a final 0x1A. *longest counts each line with its line end
// (the last one with the CR LF it is written with); *form is the first line end's.
std::vector<std::string> expected_lines(const std::string& content, int64_t* longest,
                                        LineEnd* form = nullptr) {
    std::vector<std::string> lines;
    size_t at = 0;
    *longest = 0;
    bool form_seen = false;
    // The answer for content without a line end, such as "abc\r" or an empty input.
    if (form != nullptr) *form = LineEnd::kCrLf;
    for (;;) {
        size_t end = content.find('\n', at);
        if (end == std::string::npos) {
            std::string last = content.substr(at);
            // Only one mark is dropped. Content of a single 0x1A leaves an empty last, which is no
            // line and leaves *longest at 0.
            if (!last.empty() && last.back() == '\x1A') last.pop_back();
            if (!last.empty()) lines.push_back(last);
            // For "a\r\nlast" the first line counts 3 and the last one 4 + 2 = 6, so *longest is
            // 6.
            if (!last.empty()) *longest = std::max<int64_t>(*longest, static_cast<int64_t>(last.size()) + 2);
            break;
        }
        // The test of end > at must come first: for an empty first line both are 0, and end - 1
        // would wrap round.
        const bool crlf = end > at && content[end - 1] == '\r';
        if (!form_seen && form != nullptr) *form = crlf ? LineEnd::kCrLf : LineEnd::kLf;
        form_seen = true;
        // At most one CR is taken off, so "\r\r\n" gives a line of one CR.
        lines.push_back(content.substr(at, end - (crlf ? 1 : 0) - at));
        *longest = std::max<int64_t>(*longest, static_cast<int64_t>(end + 1 - at));
        at = end + 1;
        // Looks only at the byte right after a line end. A mark at the very start of the content
        // is left to the code for the last line, and one inside a line stays data.
        if (at < content.size() && content[at] == '\x1A') break;
    }
    return lines;
}

// room is the size of one buffer without its slack, and capacity the number of table entries, so a
// row can force a split by either limit.
struct LineCase {
    const char* name;
    std::string content;
    int64_t room;
    int buffers;
    int64_t capacity;
};
// Test lists and CTest logs show a row by its name.
void PrintTo(const LineCase& row, std::ostream* out) { *out << row.name; }

class LineReader : public RecordReader, public testing::WithParamInterface<LineCase> {};

TEST_P(LineReader, DeliversEveryLineWholeAndNothingElse) {
    const LineCase& c = GetParam();
    make_buffers(c.room, c.buffers, c.capacity);
    open_input(c.content);
    std::vector<Load> loads = read_all(0);
    int64_t longest;
    LineEnd form;
    std::vector<std::string> expected = expected_lines(c.content, &longest, &form);
    EXPECT_EQ(all_records(loads), expected) << c.name;
    EXPECT_EQ(longest_, longest) << c.name;
    EXPECT_EQ(reader_->line_end(), form) << c.name;
    // Bytes after an end mark are counted too: the rows with junk behind the mark still expect the
    // full size of the content.
    EXPECT_EQ(bytes_read_, static_cast<int64_t>(c.content.size())) << c.name;
}

// Small rooms place the cuts. Six bytes cut "a\r\nbc\r\nd" between the CR and LF of the second
// line; eight cut "abcde\r\nfghij\r\n" after the f. With six bytes and one buffer, "abcd\r\n"
// fills a load and the mark is the first byte of the next. Literals are split after \x1A because a
// hex escape would take a following b as another digit. The row with NULs gives its length, 13,
// since a plain literal would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, LineReader,
    testing::Values(
        LineCase{"plain", "a\r\nbb\r\n", 64, 1, 100},
        LineCase{"empty lines", "\r\n\r\nx\r\n\r\n", 64, 1, 100},
        LineCase{"last line without CR LF", "a\r\nlast", 64, 1, 100},
        LineCase{"end mark after line end", "a\r\n\x1A" "junk\r\nmore\r\n", 64, 1, 100},
        LineCase{"end mark ends the last line", "a\r\nb\x1A", 64, 1, 100},
        LineCase{"end mark alone", "\x1A", 64, 1, 100},
        LineCase{"end mark inside a line is data", "a\x1A" "b\r\n", 64, 1, 100},
        LineCase{"lone CR is data, LF ends a line", "a\rb\nc\r\n\n\r\r\n", 64, 1, 100},
        LineCase{"LF lines", "b\nc\na\n", 64, 1, 100},
        LineCase{"LF lines without a last line end", "b\nc\na", 64, 1, 100},
        LineCase{"mixed, CR LF first", "a\r\nb\nc\r\n", 64, 1, 100},
        LineCase{"mixed, LF first", "a\nb\r\nc\n", 64, 1, 100},
        LineCase{"empty first line of an LF file", "\nb\n", 64, 1, 100},
        LineCase{"end mark after an LF", "a\n\x1A" "junk\n", 64, 1, 100},
        LineCase{"NUL inside lines is data", std::string("b\0tail\r\n\0\r\nx\0", 13), 64, 1, 100},
        LineCase{"LF lines split across buffers", "abcde\nfghij\nkl\n", 7, 3, 100},
        LineCase{"line split across buffers", "abcde\r\nfghij\r\n", 8, 2, 100},
        LineCase{"CR and LF split across buffers", "a\r\nbc\r\nd", 6, 2, 100},
        LineCase{"end mark at a buffer boundary", "abcd\r\n\x1A" "zz\r\n", 6, 2, 100},
        LineCase{"end mark at a load boundary", "abcd\r\n\x1A" "zz\r\n", 6, 1, 100},
        LineCase{"line that fills a buffer", "abcd\r\nef\r\n", 6, 1, 100},
        LineCase{"lines carried across loads", "one\r\ntwo\r\nthree\r\nfour\r\nfive", 9, 1, 100},
        LineCase{"table full mid-buffer", "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng", 64, 2, 5},
        LineCase{"table full at input end", "a\r\nb\r\n", 64, 1, 5},
        LineCase{"empty input", "", 64, 1, 100}),
    [](const testing::TestParamInfo<LineCase>& info) {
        // gtest takes only letters, digits and underscores in these names, while the rows have
        // spaces and commas in theirs.
        return test_support::test_name_of(info.param.name);
    });

TEST_F(RecordReader, LineSplitAcrossBuffersLiesWholeInTheSecond) {
    make_buffers(8, 2, 100);
    open_input("abcde\r\nfghij\r\n");
    Load load = read_load(0);
    ASSERT_EQ(load.records.size(), 2u);
    // The first buffer takes "abcde\r\n" and the f. That f has to be moved to the front of the
    // second buffer, ahead of "ghij", for the line to lie in one piece.
    EXPECT_EQ(table_[2].text, buffers_[1]);
    EXPECT_EQ(std::string(table_[2].text, table_[2].length), "fghij");
}

// Holds the reader against expected_lines over 400 mixes of content, room, buffer count and
// capacity. longest_ and bytes_read_ are not compared, as nothing resets them between rounds.
TEST_F(RecordReader, RandomLinesMatchTheRulesWhateverTheBuffersAndTable) {
    std::mt19937 random(31);
    const char alphabet[] = {'a', 'b', '\0', '\r', '\n', ' ', '\x1A'};
    for (int round = 0; round < 400; ++round) {
        TearDown();
        SetUp();
        fd_ = -1;
        int64_t room = 4 + static_cast<int64_t>(random() % 40);
        std::string content;
        int lines = static_cast<int>(random() % 30);
        for (int i = 0; i < lines; ++i) {
            // At most room - 2 bytes, so that a line with CR LF just fills a buffer and no round
            // runs into the exit for lines that are too long. A CR or LF drawn inside can only
            // make lines shorter.
            int length = static_cast<int>(random() % (room - 1));
            // The mark is last in the alphabet and can be drawn only when the inner modulus is 7,
            // about one byte in 56. More of them would end the data early in most rounds.
            for (int k = 0; k < length; ++k) content += alphabet[random() % (random() % 8 == 0 ? 7 : 6)];
            content += random() % 3 == 0 ? "\n" : "\r\n";
        }
        // In about half the rounds the data ends without a line end, again with two bytes left for
        // one.
        if (random() % 2) content += std::string(random() % (room - 1), 'z');
        int buffers = 1 + static_cast<int>(random() % 4);
        int64_t capacity = 4 + static_cast<int64_t>(random() % 60);
        make_buffers(room, buffers, capacity);
        open_input(content);
        std::vector<Load> loads = read_all(0);
        int64_t longest;
        LineEnd form;
        // form is set by the call inside this check, so the check of the line end has to come
        // after it.
        ASSERT_EQ(all_records(loads), expected_lines(content, &longest, &form))
            << "round " << round << " room " << room << " buffers " << buffers << " capacity " << capacity;
        EXPECT_EQ(reader_->line_end(), form) << "round " << round;
    }
}

TEST_F(RecordReader, LineLongerThanABufferEndsTheRun) {
    struct Case {
        std::string content;
        int buffers;
    };
    // With 6 bytes of room the first line is plainly too long. In the second case "ab" is carried
    // over and the next buffer fills up without an LF. In the third the text of 5 bytes would fit,
    // but not with its CR LF.
    const Case cases[] = {{"abcdefgh\r\n", 1}, {"ok\r\nabcdefghij\r\n", 2}, {"abcde\r\n", 1}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        fd_ = -1;
        make_buffers(6, c.buffers, 100);
        open_input(c.content);
        // The read runs in a child process, which is the one that ends with code 4; the buffers
        // and the open file here stay as they were and are released by the next TearDown.
        EXPECT_EXIT(read_all(0), testing::ExitedWithCode(4), "longer than the 6 bytes a text buffer holds")
            << c.content;
    }
}

// A line takes 32 bytes with its line end, so the two buffers given hold 4 of the 40 lines. The
// whole input can come in one load only if the reader adds buffers.
TEST_F(RecordReader, LongLinesTradeTableEntriesForBuffers) {
    const int64_t room = 64;
    const int64_t capacity = 1000;
    make_buffers(room, 2, capacity);
    std::string content;
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) {
        lines.push_back(std::string(29, static_cast<char>('A' + i % 26)) + static_cast<char>('0' + i % 10));
        content += lines.back() + "\r\n";
    }
    open_input(content);
    Load load = read_load(0);
    EXPECT_EQ(load.result, -1);
    EXPECT_EQ(load.records, lines);
    int total = 0;
    while (total < kMaxTextBuffers && buffers_[total] != nullptr) ++total;
    EXPECT_GT(total, 2);
    // The price of one added buffer in table entries. If an entry is 16 bytes, that is 64 / 16 +
    // 16 = 20, so ten more buffers would leave 800 of the 1000.
    EXPECT_EQ(capacity_, capacity - (total - 2) * (room / static_cast<int64_t>(sizeof(RecordEntry)) + 16));
    // The count above stops at the first null slot; this shows that added buffers leave no gap
    // behind it.
    for (int i = total; i < kMaxTextBuffers; ++i) EXPECT_EQ(buffers_[i], nullptr);
}

TEST_F(RecordReader, NoGrowthWhenTheTableCannotSpareTheEntries) {
    make_buffers(64, 2, 45);
    std::string content;
    for (int i = 0; i < 40; ++i) content += std::string(30, 'x') + "\r\n";
    open_input(content);
    Load load = read_load(0);
    // For lines, 1 says that more input follows. The load ends when both buffers are full, at two
    // lines of 32 bytes in each.
    EXPECT_EQ(load.result, 1);
    EXPECT_EQ(load.records.size(), 4u);
    EXPECT_EQ(buffers_[2], nullptr);
    EXPECT_EQ(capacity_, 45);
}

// Fixed-length records whose bytes say which record they are.
std::string fixed_records(int count, int length) {
    std::string content;
    for (int i = 0; i < count; ++i) {
        std::string record = std::to_string(i);
        // Record 27 at length 10 becomes "27bbbbbbbb". resize would also cut a number longer than
        // the record, so length must have room for the digits of count - 1.
        record.resize(static_cast<size_t>(length), static_cast<char>('a' + i % 26));
        content += record;
    }
    return content;
}

struct FixedCase {
    const char* name;
    int records;
    int16_t record_length;
    std::string tail;  // bytes after the whole records
    int64_t room;
    int buffers;
    int64_t capacity;
    uint8_t file_type;
    std::vector<size_t> load_sizes;  // records of each load; the last load returns -1
};
// Test lists and CTest logs show a row by its name.
void PrintTo(const FixedCase& row, std::ostream* out) { *out << row.name; }

class FixedReader : public RecordReader, public testing::WithParamInterface<FixedCase> {};

TEST_P(FixedReader, TakesWholeRecordsUpToTheTableLimit) {
    const FixedCase& c = GetParam();
    // Must be set before the first read, because read_load passes on whether this type is a dBase
    // table.
    file_type_ = c.file_type;
    make_buffers(c.room, c.buffers, c.capacity);
    std::string content = fixed_records(c.records, c.record_length) + c.tail;
    open_input(content);
    std::vector<Load> loads = read_all(c.record_length);
    std::vector<size_t> sizes;
    for (const Load& load : loads) sizes.push_back(load.records.size());
    // Comparing the whole list checks the number of loads as well, including an empty last one.
    EXPECT_EQ(sizes, c.load_sizes) << c.name;
    std::vector<std::string> records = all_records(loads);
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i], content.substr(i * static_cast<size_t>(c.record_length), static_cast<size_t>(c.record_length)));
    // Bytes that make no whole record are left out: two records of 10 and a tail of 5 count as 20.
    // An end mark and what follows it are not counted either.
    EXPECT_EQ(bytes_read_, static_cast<int64_t>(records.size()) * c.record_length);
    // With fixed records a load that is not the last returns the record length, where lines return
    // 1.
    for (size_t i = 0; i + 1 < loads.size(); ++i) EXPECT_EQ(loads[i].result, c.record_length);
}

// Two entries stay free, so a capacity of 9 gives loads of 7, 7 and 6 from 20 records, and 5005
// gives 5003 and then 4997. Ten records of 10 bytes exactly fill two buffers of 50, and the end is
// found only by a second, empty load. Behind the dBase mark come enough bytes for two more records
// of 8, which must not be delivered; in a plain file the same mark begins the third record.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, FixedReader,
    testing::Values(
        FixedCase{"one load", 7, 10, "", 100, 1, 100, 0, {7}},
        FixedCase{"exact multiple of a load", 10, 10, "", 50, 2, 100, 0, {10, 0}},
        FixedCase{"partial last record", 2, 10, "12345", 100, 1, 100, 0, {2}},
        FixedCase{"table keeps two entries free", 20, 4, "", 40, 3, 9, 0, {7, 7, 6}},
        FixedCase{"thousand kilobytes in hundreds", 10000, 100, "", 500500, 1, 5005, 0, {5003, 4997}},
        FixedCase{"dBase end mark", 3, 8, std::string("\x1A", 1) + std::string(16, 'g'), 80, 1, 100, 3, {3}},
        FixedCase{"dBase end mark at a load end", 4, 8, std::string("\x1A", 1) + std::string(23, 'g'), 32, 1, 100, 2, {4, 0}},
        FixedCase{"end mark in a plain file is data", 2, 4, std::string("\x1A" "xyz", 4), 40, 1, 100, 0, {3}}),
    [](const testing::TestParamInfo<FixedCase>& info) {
        return test_support::test_name_of(info.param.name);
    });

// The last line of a load at the very end of its buffer, compared on a key as far out as the
// key dialog allows: both keys lie past their records and read as NULs, and nothing is written.
TEST_F(RecordReader, KeysPastTheLastLineReadAsNuls) {
    make_buffers(16, 1, 100);
    open_input("first\r\nlast\r\n");
    Load load = read_load(0);
    ASSERT_EQ(load.records.size(), 2u);
    for (char type : {'9', 'C', 'D', 'P'}) {
        key_setup::set_keys(0, {{type, 4095, 255, key_setup::kAscending}});
        // Room and slack are copied before the comparison, so that even a terminator put down for
        // a moment and not restored shows as a difference.
        std::vector<char> before(buffers_[0], buffers_[0] + room_ + kRecordSlack);
        EXPECT_EQ(key_setup::compare_records(table_[1].text, table_[1].length, table_[2].text,
                                             table_[2].length),
                  0)
            << type;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), buffers_[0])) << type;
    }
}

// A restart past the sort phase takes the form of the first line end from the input file, as
// the reader took it: across the blocks the file is read in too.
TEST(InputLineEnd, ARestartFindsTheFormOfTheFirstLineEnd) {
    struct Case {
        const char* name;
        std::string content;
    };
    const std::string block(64 * 1024, 'x');
    // The long rows place the line end around 65536 bytes. block.substr(1) is 65535 bytes, so the
    // CR is the last byte of the first block and the LF the first of the second. The last row has
    // 65536 + 65527 bytes before its CR LF, which ends 7 bytes short of the second block's end.
    const Case cases[] = {
        {"CR LF first", "a\r\nb\nc\n"},
        {"LF first", "a\nb\r\nc\r\n"},
        {"an empty first line", "\nb\r\n"},
        {"a lone CR before the first LF", "a\rb\nc\r\n"},
        {"no line end", "abc\r"},
        {"empty", ""},
        {"CR LF across two blocks", block.substr(1) + "\r\nb\n"},
        {"LF first in the second block", block + "\nb\r\n"},
        {"CR LF late in the second block", block + block.substr(9) + "\r\n"},
    };
    for (const Case& c : cases) {
        test_support::TempDir dir;
        const std::string path = dir.file("in.txt");
        test_support::write_file(path, c.content);
        int64_t longest;
        LineEnd form;
        // The same rules the reader is tested with, so the two ways to find the form cannot drift
        // apart unseen. The lines returned are not needed.
        expected_lines(c.content, &longest, &form);
        EXPECT_EQ(find_input_line_end(path.c_str(), console_reporter()), form) << c.name;
    }
    // Without a file to look into, the answer is CR LF. The name with the colon is passed as it
    // stands, not as a path in the directory.
    for (const char* name : {"missing.txt", ":user exit"}) {
        test_support::TempDir dir;
        const std::string path = name[0] == ':' ? std::string(name) : dir.file(name);
        EXPECT_EQ(find_input_line_end(path.c_str(), console_reporter()), LineEnd::kCrLf) << name;
    }
}

}  // namespace
