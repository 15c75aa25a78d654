// The screen model and the VIO calls that work on it.
//
// The model is one Screen: 25 rows of 80 (character, attribute) cells and a cursor. Text
// written to the standard streams goes through screen_write, which behaves as a terminal
// does: a line feed starts a new line at column 0, the screen scrolls up one line at the
// bottom, tabs move to the next multiple of 8 and a character in the last column leaves the
// cursor there until the next character wraps it (so an 80-character line followed by a line
// end makes one line, not two). The VIO calls write cells at given positions and do not move
// the cursor, except vio_set_cur_pos. After every change console_draw() shows it on the
// terminal, when there is one.
#include <algorithm>
#include <cstring>

#include "platform/screen.h"
#include "platform/terminal.h"

Screen screen_model = [] {
    Screen screen{};
    screen_clear(screen);
    return screen;
}();

namespace {

constexpr int kTabWidth = 8;  // the terminal's and the OS/2 console's tab stops

// The cell at row and column as the start of the screen's cells read row by row.
uint8_t* cell_run(int row, int column) {
    return &screen_model.cells[0][0][0] + (static_cast<size_t>(row) * kScreenColumns + column) * 2;
}

bool inside(int row, int column) {
    return row >= 0 && row < kScreenRows && column >= 0 && column < kScreenColumns;
}

void blank_row(Screen& screen, int row) {
    for (int column = 0; column < kScreenColumns; ++column) {
        screen.cells[row][column][0] = ' ';
        screen.cells[row][column][1] = kPlainAttribute;
    }
}

void line_feed(Screen& screen) {
    screen.column = 0;
    screen.wrap_pending = false;
    if (screen.row < kScreenRows - 1) {
        ++screen.row;
        return;
    }
    screen_scroll(screen, 1);
    ++screen.scrolls;
}

}  // namespace

void screen_clear(Screen& screen) {
    for (int row = 0; row < kScreenRows; ++row) blank_row(screen, row);
    screen.row = 0;
    screen.column = 0;
    screen.wrap_pending = false;
}

void screen_scroll(Screen& screen, int lines) {
    lines = std::clamp(lines, 0, kScreenRows);
    std::memmove(screen.cells[0], screen.cells[lines],
                 sizeof screen.cells[0] * static_cast<size_t>(kScreenRows - lines));
    for (int row = kScreenRows - lines; row < kScreenRows; ++row) blank_row(screen, row);
}

void screen_write(Screen& screen, const char* bytes, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        uint8_t byte = static_cast<uint8_t>(bytes[i]);
        switch (byte) {
        case '\r':
            screen.column = 0;
            screen.wrap_pending = false;
            break;
        case '\n':
            line_feed(screen);
            break;
        case '\b':
            if (screen.column > 0 && !screen.wrap_pending) --screen.column;
            screen.wrap_pending = false;
            break;
        case '\t':
            if (!screen.wrap_pending)
                screen.column = std::min((screen.column / kTabWidth + 1) * kTabWidth, kScreenColumns - 1);
            break;
        case '\a':
            ++screen.bells;
            break;
        default:
            if (screen.wrap_pending) line_feed(screen);
            screen.cells[screen.row][screen.column][0] = byte;
            screen.cells[screen.row][screen.column][1] = kPlainAttribute;
            if (screen.column < kScreenColumns - 1)
                ++screen.column;
            else
                screen.wrap_pending = true;
            break;
        }
    }
}

void screen_feed(const char* bytes, int64_t count) { screen_write(screen_model, bytes, count); }

uint8_t screen_char(int row, int column) {
    return inside(row, column) ? screen_model.cells[row][column][0] : 0;
}

uint8_t screen_attribute(int row, int column) {
    return inside(row, column) ? screen_model.cells[row][column][1] : 0;
}

void vio_scroll_up(int top, int left, int bottom, int right, int lines, const uint8_t fill_cell[2]) {
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, kScreenRows - 1);
    right = std::min(right, kScreenColumns - 1);
    if (top > bottom || left > right || lines == 0) return;
    int height = bottom - top + 1;
    if (lines < 0 || lines > height) lines = height;
    size_t width_bytes = static_cast<size_t>(right - left + 1) * 2;
    for (int row = top; row + lines <= bottom; ++row)
        std::memcpy(screen_model.cells[row][left], screen_model.cells[row + lines][left], width_bytes);
    for (int row = bottom - lines + 1; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            screen_model.cells[row][column][0] = fill_cell[0];
            screen_model.cells[row][column][1] = fill_cell[1];
        }
    }
    console_draw();
}

void vio_set_cur_pos(int row, int column) {
    if (!inside(row, column)) return;
    screen_model.row = row;
    screen_model.column = column;
    screen_model.wrap_pending = false;
    console_draw();
}

void vio_get_cur_pos(int& row, int& column) {
    row = screen_model.row;
    column = screen_model.column;
}

void vio_wrt_char_str_att(const char* text, int length, int row, int column, uint8_t attribute) {
    if (!inside(row, column)) return;
    for (int i = 0; i < length && row < kScreenRows; ++i) {
        screen_model.cells[row][column][0] = static_cast<uint8_t>(text[i]);
        screen_model.cells[row][column][1] = attribute;
        if (++column == kScreenColumns) {
            column = 0;
            ++row;
        }
    }
    console_draw();
}

void vio_read_cell_str(uint8_t* cells, int& length, int row, int column) {
    int wanted = std::max(length, 0) / 2;
    int copied = 0;
    if (inside(row, column)) {
        int available = (kScreenRows - row) * kScreenColumns - column;
        copied = std::min(wanted, available);
        std::memcpy(cells, cell_run(row, column), static_cast<size_t>(copied) * 2);
    }
    length = copied * 2;
}

void vio_wrt_cell_str(const uint8_t* cells, int length, int row, int column) {
    if (!inside(row, column)) return;
    int count = std::max(length, 0) / 2;
    int available = (kScreenRows - row) * kScreenColumns - column;
    count = std::min(count, available);
    std::memcpy(cell_run(row, column), cells, static_cast<size_t>(count) * 2);
    console_draw();
}
