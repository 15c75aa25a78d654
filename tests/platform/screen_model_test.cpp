// Tests of the screen model: stream output (line ends, CR, tabs, wrap, scrolling) and VIO.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"

namespace {

// Drives the screen model through stream text and VIO calls, then reads single cells and the
// cursor back. The model is shared by the whole process, so the fixture blanks it and homes the
// cursor before a test, and tables whose cases need a fresh screen call SetUp again. Cells travel
// as two bytes, character first and attribute second, as in this blank. A separate test compares
// the code page table with iconv.
const uint8_t kBlank[2] = {' ', 0x07};

// Row text of the model, trailing blanks removed.
std::string row_text(int row) {
    std::string text;
    for (int column = 0; column < kScreenColumns; ++column) text += static_cast<char>(screen_char(row, column));
    // In a blank row nothing is found and npos + 1 wraps to 0, so the whole text is erased and the
    // result is empty.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

class ScreenModel : public ::testing::Test {
protected:
    void SetUp() override {
        // A line count of -1 clears the whole rectangle instead of moving rows.
        vio_scroll_up(0, 0, kScreenRows - 1, kScreenColumns - 1, -1, kBlank);
        vio_set_cur_pos(0, 0);
    }
    void feed(const std::string& bytes) { screen_feed(bytes.data(), static_cast<int64_t>(bytes.size())); }
};

TEST_F(ScreenModel, StreamOutputFollowsTheTerminal) {
    struct Case {
        std::string bytes;              // written to the stream
        std::vector<std::string> rows;  // expected text of the first rows
        int row, column;                // expected cursor
    };
    // Filling the last column does not wrap at once: the cursor stays at column 79 until the next
    // byte. A line end then moves down one row, not two, and a printable character starts the next
    // row.
    const std::string eighty(80, 'x');
    // Tabs go to the next multiple of 8. After "1234567" the cursor is at column 7, the tab moves
    // it to 8, and X leaves it at 9; after "12345678" the tab goes from 8 to 16 and X leaves it at
    // 17. A backspace at column 0 stays there, and CR returns without erasing, so "abcdef" becomes
    // "XYcdef".
    const Case cases[] = {
        {"abc", {"abc"}, 0, 3},
        {"abc\r\nxy", {"abc", "xy"}, 1, 2},
        {"abc\nxy", {"abc", "xy"}, 1, 2},
        {"abcdef\rXY", {"XYcdef"}, 0, 2},
        {"ab\bX", {"aX"}, 0, 2},
        {"\bq", {"q"}, 0, 1},
        {"a\tb", {"a       b"}, 0, 9},
        {"1234567\tX", {"1234567 X"}, 0, 9},
        {"12345678\tX", {"12345678        X"}, 0, 17},
        {"\a\aok", {"ok"}, 0, 2},
        {eighty + "\nz", {eighty, "z"}, 1, 1},
        {eighty + "\r\nz", {eighty, "z"}, 1, 1},
        {eighty + "yz", {eighty, "yz"}, 1, 2},
        {eighty, {eighty}, 0, 79},
        {"ab\n\ncd", {"ab", "", "cd"}, 2, 2},
        {"\x1a\xc9\xcd", {"\x1a\xc9\xcd"}, 0, 3},
    };
    for (const Case& c : cases) {
        // gtest calls SetUp once for the test, not for each row of the table.
        SetUp();
        feed(c.bytes);
        for (size_t row = 0; row < c.rows.size(); ++row)
            EXPECT_EQ(row_text(static_cast<int>(row)), c.rows[row]) << testing::PrintToString(c.bytes);
        // The row below the expected text must be blank, which catches a line end counted twice.
        EXPECT_EQ(row_text(static_cast<int>(c.rows.size())), "") << testing::PrintToString(c.bytes);
        int row = -1, column = -1;
        vio_get_cur_pos(row, column);
        EXPECT_EQ(row, c.row) << testing::PrintToString(c.bytes);
        EXPECT_EQ(column, c.column) << testing::PrintToString(c.bytes);
    }
}

TEST_F(ScreenModel, StreamOutputScrollsAtTheLastRow) {
    const int lines = 30;
    for (int i = 0; i < lines; ++i) feed("line " + std::to_string(i) + "\n");
    int row = -1, column = -1;
    vio_get_cur_pos(row, column);
    EXPECT_EQ(row, kScreenRows - 1);
    EXPECT_EQ(column, 0);
    // The last 24 lines fill rows 0-23; the cursor row is blank.
    for (int r = 0; r < kScreenRows - 1; ++r)
        EXPECT_EQ(row_text(r), "line " + std::to_string(lines - (kScreenRows - 1) + r));
    EXPECT_EQ(row_text(kScreenRows - 1), "");
    EXPECT_EQ(screen_attribute(kScreenRows - 1, 0), 0x07);
}

TEST_F(ScreenModel, StreamTextOverwritesVioAttributes) {
    // Five cells are coloured but only two overwritten: the stream brings its own attribute 0x07
    // to the cells it writes and leaves the rest alone.
    vio_wrt_char_str_att("#####", 5, 0, 0, 0x4E);
    feed("ab");
    EXPECT_EQ(screen_attribute(0, 0), 0x07);
    EXPECT_EQ(screen_attribute(0, 2), 0x4E);
    EXPECT_EQ(screen_char(0, 2), '#');
}

TEST_F(ScreenModel, WriteCharStringPlacesTextWithoutMovingTheCursor) {
    struct Case {
        int row, column;    // where the text starts
        std::string text;
        std::vector<std::pair<int, int>> cells;  // where each character lands; fewer when cut
    };
    // Text runs on into the next row, so "abcd" from column 78 ends at row 4, column 1. On the
    // last row only "wx" fits and the rest is dropped.
    const Case cases[] = {
        {2, 5, "Hi!", {{2, 5}, {2, 6}, {2, 7}}},
        {3, 78, "abcd", {{3, 78}, {3, 79}, {4, 0}, {4, 1}}},
        {24, 78, "wxyz", {{24, 78}, {24, 79}}},
    };
    for (const Case& c : cases) {
        SetUp();
        // Parked away from all the texts, so any movement of the cursor shows.
        vio_set_cur_pos(10, 10);
        vio_wrt_char_str_att(c.text.data(), static_cast<int>(c.text.size()), c.row, c.column, 0x1F);
        for (size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(screen_char(c.cells[i].first, c.cells[i].second), static_cast<uint8_t>(c.text[i]));
            EXPECT_EQ(screen_attribute(c.cells[i].first, c.cells[i].second), 0x1F);
        }
        int row = -1, column = -1;
        vio_get_cur_pos(row, column);
        EXPECT_EQ(row, 10);
        EXPECT_EQ(column, 10);
        EXPECT_EQ(screen_char(0, 0), ' ') << "the screen does not wrap round to the top";
    }
}

TEST_F(ScreenModel, CellStringsRoundTrip) {
    std::vector<uint8_t> cells;
    // 100 cells make 200 bytes, and the lengths below count bytes. From column 30, 50 cells fit in
    // row 7, so the cell with i = 50 is the first of row 8.
    for (int i = 0; i < 100; ++i) {
        cells.push_back(static_cast<uint8_t>(0x80 + i));
        cells.push_back(static_cast<uint8_t>(i));
    }
    vio_wrt_cell_str(cells.data(), static_cast<int>(cells.size()), 7, 30);
    std::vector<uint8_t> back(cells.size(), 0);
    // Passed by reference: the room in the buffer on entry, the bytes actually read on return.
    int length = static_cast<int>(back.size());
    vio_read_cell_str(back.data(), length, 7, 30);
    EXPECT_EQ(length, static_cast<int>(cells.size()));
    EXPECT_EQ(back, cells);
    // The 51st cell went to the next row.
    EXPECT_EQ(screen_char(8, 0), 0x80 + 50);
    EXPECT_EQ(screen_attribute(8, 0), 50);
}

TEST_F(ScreenModel, ReadCellStringStopsAtTheEndOfTheScreen) {
    struct Case {
        int row, column, length_in, length_out;
    };
    // From column 70 of the last row 10 cells remain, which is 20 bytes. An odd length of 7 holds
    // three whole cells, so 6. A start outside the screen reads nothing.
    const Case cases[] = {
        {24, 70, 40, 20}, {0, 0, 7, 6}, {5, 5, 0, 0}, {25, 0, 10, 0}, {0, 80, 10, 0},
    };
    for (const Case& c : cases) {
        // 64 bytes exceed every length in the table, so the byte just after the cells read can be
        // checked for the marker.
        std::vector<uint8_t> cells(64, 0xEE);
        int length = c.length_in;
        vio_read_cell_str(cells.data(), length, c.row, c.column);
        EXPECT_EQ(length, c.length_out) << c.row << "," << c.column << " " << c.length_in;
        EXPECT_EQ(cells[static_cast<size_t>(c.length_out)], 0xEE) << "nothing beyond the cells read";
    }
}

TEST_F(ScreenModel, ScrollUpMovesOnlyTheRectangle) {
    for (int row = 0; row < kScreenRows; ++row) {
        // Each row holds its own letter: C to F in rows 2 to 5, with B above and G below the
        // rectangle.
        std::string text(kScreenColumns, static_cast<char>('A' + row));
        vio_wrt_char_str_att(text.data(), kScreenColumns, row, 0, 0x07);
    }
    const uint8_t fill[2] = {'.', 0x30};
    struct Case {
        int lines;
        std::vector<char> rows_2_to_5;  // expected character inside the rectangle, '.' = fill
    };
    // The rectangle is four rows high, so 4 or more lines, or a negative count, leave only fill. A
    // count of 0 changes nothing.
    const Case cases[] = {
        {1, {'D', 'E', 'F', '.'}},
        {2, {'E', 'F', '.', '.'}},
        {4, {'.', '.', '.', '.'}},
        {9, {'.', '.', '.', '.'}},
        {-1, {'.', '.', '.', '.'}},
        {0, {'C', 'D', 'E', 'F'}},
    };
    for (const Case& c : cases) {
        // Only the rows of the rectangle are rewritten for the next case; the others must have
        // survived the scroll untouched.
        for (int row = 2; row <= 5; ++row) {
            std::string text(kScreenColumns, static_cast<char>('A' + row));
            vio_wrt_char_str_att(text.data(), kScreenColumns, row, 0, 0x07);
        }
        // Bounds are inclusive, in the order top, left, bottom, right. Columns 10 and 19 are the
        // inner edges, and 9 and 20 the first cells outside.
        vio_scroll_up(2, 10, 5, 19, c.lines, fill);
        for (int row = 2; row <= 5; ++row) {
            char want = c.rows_2_to_5[static_cast<size_t>(row - 2)];
            EXPECT_EQ(screen_char(row, 10), want) << "lines " << c.lines << " row " << row;
            EXPECT_EQ(screen_char(row, 19), want) << "lines " << c.lines << " row " << row;
            EXPECT_EQ(screen_attribute(row, 15), want == '.' ? 0x30 : 0x07);
            EXPECT_EQ(screen_char(row, 9), 'A' + row) << "left of the rectangle";
            EXPECT_EQ(screen_char(row, 20), 'A' + row) << "right of the rectangle";
        }
        EXPECT_EQ(screen_char(1, 15), 'B');
        EXPECT_EQ(screen_char(6, 15), 'G');
    }
}

TEST_F(ScreenModel, ScrollUpOfTheWholeScreenClearsIt) {
    feed("text\nmore");
    const uint8_t fill[2] = {' ', 0x17};
    vio_scroll_up(0, 0, kScreenRows - 1, kScreenColumns - 1, kScreenRows + 5, fill);
    // Steps of 6 and 13 sample the screen, including its first and last rows.
    for (int row = 0; row < kScreenRows; row += 6)
        for (int column = 0; column < kScreenColumns; column += 13) {
            EXPECT_EQ(screen_char(row, column), ' ');
            EXPECT_EQ(screen_attribute(row, column), 0x17);
        }
}

TEST_F(ScreenModel, CursorPositionsOutsideTheScreenAreRefused) {
    vio_set_cur_pos(16, 0);
    // One past each end and one before each start; a refused call must leave the cursor at 16,0,
    // where the fed character then lands.
    const std::pair<int, int> refused[] = {{25, 0}, {0, 80}, {-1, 3}, {3, -1}};
    for (auto [r, c] : refused) vio_set_cur_pos(r, c);
    int row = -1, column = -1;
    vio_get_cur_pos(row, column);
    EXPECT_EQ(row, 16);
    EXPECT_EQ(column, 0);
    feed("x");
    EXPECT_EQ(screen_char(16, 0), 'x');
}

// The table agrees with the C library's own code page 437 conversion.
TEST(Cp437, AgreesWithTheSystemConversion) {
    iconv_t converter = iconv_open("UTF-8", "CP437");
    if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 conversion installed";
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char in = static_cast<char>(byte);
        char out[8] = {};
        char* in_pointer = &in;
        char* out_pointer = out;
        // iconv advances the pointers and lowers the counts, so all four are set anew for each
        // byte.
        size_t in_left = 1, out_left = sizeof out;
        ASSERT_NE(iconv(converter, &in_pointer, &in_left, &out_pointer, &out_left), static_cast<size_t>(-1));
        std::string ours;
        append_utf8(ours, cp437_to_unicode(static_cast<uint8_t>(byte)));
        // The room used up, sizeof out - out_left, is the length of the converted character.
        EXPECT_EQ(ours, std::string(out, sizeof out - out_left)) << std::hex << byte;
    }
    iconv_close(converter);
}

}  // namespace
