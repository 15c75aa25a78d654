// The display library: the record blocks in fixed and line mode, and an outside caller.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "hexdisplay/bytelens.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::string_literals;

// The four lines of one record's block.
std::string block(const std::string& ruler, const std::string& text, const std::string& high,
                  const std::string& low) {
    // Each of the four lines ends with CR LF, so a block of n columns takes 4 * (n + 2) bytes:
    // "....", "ABCD", "4444", "1234" give 24.
    return ruler + "\r\n" + text + "\r\n" + high + "\r\n" + low + "\r\n";
}

struct Display {
    // Kept as returned even when it is out of range; text is then empty and nul_after false.
    int count;            // the result
    std::string text;     // the characters before the result position
    bool nul_after;       // a NUL follows them
};

// Calls BYTELENS with the input in a heap block of exactly its size (so a read past it is
// caught by the sanitizers) and an output buffer of the room the header asks for.
Display display(const std::string& bytes, int16_t size, int16_t recsize) {
    // The block holds no NUL after the bytes, so a line-mode read of the terminator would run past
    // its end. For empty input, new char[0] still gives a pointer that is not null.
    std::unique_ptr<char[]> in(new char[bytes.size()]);
    std::memcpy(in.get(), bytes.data(), bytes.size());
    // A negative size is passed on to BYTELENS as it is, but the room is worked out for 0.
    long room = BYTELENS_OUT_SIZE_MAX(size < 0 ? 0 : size);
    // Filled with '#' because a zeroed buffer would make nul_after true even if the library wrote
    // no terminator.
    std::vector<char> out(static_cast<size_t>(room), '#');
    int count = BYTELENS(in.get(), size, recsize, out.data());
    // Must come before out[count] is read: a count equal to room would index one past the end.
    if (count < 0 || count >= room) return {count, "", false};
    return {count, std::string(out.data(), static_cast<size_t>(count)), out[count] == '\0'};
}

struct DisplayCase {
    const char* name;      // what the row shows
    std::string input;     // the bytes at in
    // Separate from input.size() so that a row can pass a negative size.
    int16_t size;          // size argument
    int16_t recsize;       // recsize argument
    std::string expected;  // the display text
};

// GoogleTest finds this by argument type and prints the row's name in messages instead of the raw
// bytes of the struct.
void PrintTo(const DisplayCase& row, std::ostream* os) { *os << row.name; }

class DisplayTable : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayTable, WritesTheBlocksAndATerminatingNul) {
    const DisplayCase& row = GetParam();
    Display got = display(row.input, row.size, row.recsize);
    EXPECT_EQ(got.text, row.expected);
    // The count leaves out the terminating NUL. Rows that expect "" therefore need a count of 0
    // and a NUL at out[0].
    EXPECT_EQ(got.count, static_cast<int>(row.expected.size()));
    EXPECT_TRUE(got.nul_after);
}

// In fixed mode a NUL blanks the rest of the text line with NULs, while the digit lines still show
// the bytes: 00 0D 7F FF gives "007F" over "0DFF". In line mode a line not ended by LF gets one
// more column for the terminator, so "c" shows "60" over "30". A NUL makes the line run past later
// LFs to the end of the input. Literals such as "\x01" "C" are split because \x would take the C
// as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Bytelens, DisplayTable,
    testing::Values(
        DisplayCase{"FixedTwoRecords", "\x41\x42\x09\x43\x00\x0D\x7F\xFF"s, 8, 4,
                    block("....", "AB\x01" "C", "4404", "1293") +
                        block("....", "\0\0\0\0"s, "007F", "0DFF")},
        DisplayCase{"PartialLastRecordLeftOut", "ABCDEFGHIJ", 10, 4,
                    block("....", "ABCD", "4444", "1234") + block("....", "EFGH", "4444", "5678")},
        DisplayCase{"SizeBelowRecsize", "ABC", 3, 4, ""},
        DisplayCase{"LinesLastOneCarriesTheTerminator", "ab\nc", 4, 0,
                    block("...", "ab\x01", "660", "12A") + block("..", "c\x01", "60", "30")},
        DisplayCase{"RulerOf25", "abcdefghijklmnopqrstuvwx\n", 25, 0,
                    block("....+....|....+....|....+", "abcdefghijklmnopqrstuvwx\x01",
                          "6666666666666667777777770", "123456789ABCDEF012345678A")},
        DisplayCase{"TopBitByte", "\xC3"s, 1, 1, block(".", "\xC3", "C", "3")},
        DisplayCase{"NulInFixedRecord", "ab\0cd"s, 5, 5,
                    block("....+", "ab\0\0\0"s, "66066", "12034")},
        DisplayCase{"LineEndedByLfShowsNoTerminator", "ab\n", 3, 0,
                    block("...", "ab\x01", "660", "12A")},
        DisplayCase{"CrLfLine", "a\r\n", 3, 0, block("...", "a\x01\x01", "600", "1DA")},
        DisplayCase{"NulRunsTheLineToTheEnd", "ab\0c\nd"s, 6, 0,
                    block("....+..", "ab\x01\x01\x01\x01\x01", "6606060", "120" "3A40")},
        DisplayCase{"NulOnlyLine", "\0"s, 1, 0, block("..", "\x01\x01", "00", "00")},
        DisplayCase{"EmptyText", "", 0, 0, ""},
        DisplayCase{"NegativeRecsize", "ABCDEFGH", 8, -4, ""},
        DisplayCase{"NegativeSize", "ABCDEFGH", -8, 4, ""},
        DisplayCase{"NegativeSizeLineMode", "ab\n", -3, 0, ""}),
    [](const testing::TestParamInfo<DisplayCase>& info) { return info.param.name; });

TEST(Bytelens, TerminatorIsNotReadFromTheInput) {
    // A caller breaking the NUL-after-text contract still sees a NUL column, not the byte.
    const char bytes[] = {'a', 'b', 'Z'};
    // Room for the two bytes passed as size; the 'Z' is not counted.
    std::vector<char> out(static_cast<size_t>(BYTELENS_OUT_SIZE_MAX(2)));
    int count = BYTELENS(bytes, 2, 0, out.data());
    // Had the 'Z' (0x5A) been read, the last column would show 5 over A instead of 0 over 0.
    EXPECT_EQ(std::string(out.data(), static_cast<size_t>(count)),
              block("...", "ab\x01", "660", "120"));
}

TEST(Bytelens, RulerRepeatsPastTenColumns) {
    std::string record(37, 'x');
    Display got = display(record, 37, 37);
    // One block of 37 columns is 4 * 39 = 156 bytes; two blocks or an extra terminator column
    // would change the count.
    ASSERT_EQ(got.count, 4 * (37 + 2));
    EXPECT_EQ(got.text.substr(0, 37), "....+....|....+....|....+....|....+..");
}

struct RoomCase {
    const char* name;     // the shape of input that needs the most room
    std::string input;    // the bytes
    int16_t recsize;      // recsize argument
};

void PrintTo(const RoomCase& row, std::ostream* os) { *os << row.name; }

class RoomTable : public testing::TestWithParam<RoomCase> {};

TEST_P(RoomTable, DisplayFitsTheDocumentedRoom) {
    const RoomCase& row = GetParam();
    // The cast keeps the value because no row is longer than 32767, the largest int16_t.
    auto size = static_cast<int16_t>(row.input.size());
    Display got = display(row.input, size, row.recsize);
    // False both for a count outside the buffer and for a missing NUL, so either stops the test
    // here.
    ASSERT_TRUE(got.nul_after);
    EXPECT_LE(got.count + 1L, BYTELENS_OUT_SIZE_MAX(size));
}

// A lone LF is the costliest byte: one column, 4 * (1 + 2) = 12 bytes. An open line "x" has two
// columns and takes 16, so 32766 LFs and "x" need 32766 * 12 + 16 + 1 = 393209 bytes with the NUL.
// The largest record needs only 4 * 32769 + 1.
INSTANTIATE_TEST_SUITE_P(
    Bytelens, RoomTable,
    testing::Values(RoomCase{"AllLineFeeds", std::string(32767, '\n'), 0},
                    RoomCase{"LineFeedsThenOpenLine", std::string(32766, '\n') + "x", 0},
                    RoomCase{"OneByteOpenLine", "x", 0},
                    RoomCase{"OneByteRecords", std::string(32767, 'y'), 1},
                    RoomCase{"LargestRecord", std::string(32767, 'z'), 32767}),
    [](const testing::TestParamInfo<RoomCase>& info) { return info.param.name; });

struct CallerCase {
    const char* name;   // what the row shows
    std::string input;  // standard input of the caller
    int recsize;        // recsize argument
};

void PrintTo(const CallerCase& row, std::ostream* os) { *os << row.name; }

class OutsideCaller : public testing::TestWithParam<CallerCase> {};

TEST_P(OutsideCaller, LoadsTheLibraryAndGetsTheSameDisplay) {
    const CallerCase& row = GetParam();
    test_support::TempDir dir;
    // The caller gets the library path and recsize as arguments and the bytes on standard input,
    // then loads the library with dlopen.
    auto result = test_support::run_program(
        {test_support::binary_path("bytelens_dlopen_caller"),
         std::string(ORDAX_LIB_DIR) + "/libbytelens.so", std::to_string(row.recsize)},
        row.input, dir.path());
    // The caller exits with 3 when the library does not load, 4 when BYTELENS is not found in it
    // and 5 when no NUL follows the display.
    ASSERT_EQ(result.exit_code, 0) << result.err;
    Display expected =
        display(row.input, static_cast<int16_t>(row.input.size()), static_cast<int16_t>(row.recsize));
    EXPECT_EQ(result.out, expected.text);
    // The caller prints the bare count on standard error, so equality also rules out other
    // messages there.
    EXPECT_EQ(result.err, std::to_string(expected.count));
    // Without this, two empty displays would compare equal and pass.
    EXPECT_GT(expected.count, 0);
}

// The s suffix keeps the bytes after the embedded NUL. The second row ends in an open line,
// "last", for which the caller puts a NUL after the input it reads.
INSTANTIATE_TEST_SUITE_P(
    Bytelens, OutsideCaller,
    testing::Values(CallerCase{"Fixed", "\x41\x42\x09\x43\x00\x0D\x7F\xFF"s, 4},
                    CallerCase{"Lines", "first line\nsecond\tline\r\nlast", 0}),
    [](const testing::TestParamInfo<CallerCase>& info) { return info.param.name; });

}  // namespace
