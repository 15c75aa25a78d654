// The console: an 80 x 25 screen of character and attribute cells, drawn on a terminal.
//
// When standard output is a terminal, console_start() routes standard output (and standard
// error on the same terminal) through the screen model, which follows the cursor, line ends,
// carriage returns, tabs and scrolling, and draws the changes with ANSI sequences; code page
// 437 bytes above 0x7F are shown as their Unicode characters. Otherwise nothing is drawn and
// the streams carry the plain bytes. The VIO calls work on the model in either case.
#pragma once

#include <cstdint>

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;

// Extended keys arrive as kExtendedKey followed by the scan code.
constexpr int kExtendedKey = 0xE0;
constexpr int kScanUp = 0x48;
constexpr int kScanDown = 0x50;
constexpr int kScanPageUp = 0x49;
constexpr int kScanPageDown = 0x51;
constexpr int kScanHome = 0x47;
constexpr int kScanEnd = 0x4F;
constexpr int kEscapeKey = 0x1B;

// Sets up the screen model and, on a terminal, the drawing; safe to call more than once.
void console_start();

// Puts the terminal back as it was (mode, cursor, colours); called on every way out.
void console_restore();

// True when standard output is drawn on a terminal through the model.
bool console_is_terminal();

// The VIO calls. A cell is two bytes: character, attribute.
void vio_scroll_up(int top, int left, int bottom, int right, int lines, const uint8_t fill_cell[2]);
void vio_set_cur_pos(int row, int column);
void vio_get_cur_pos(int& row, int& column);
void vio_wrt_char_str_att(const char* text, int length, int row, int column, uint8_t attribute);
void vio_read_cell_str(uint8_t* cells, int& length, int row, int column);
void vio_wrt_cell_str(const uint8_t* cells, int length, int row, int column);

// One key without echo: from the terminal in raw mode, else a byte of standard input.
// Terminal escape sequences for arrows, pages, Home and End come as kExtendedKey, then the scan
// code on the next call. Returns -1 at the end of input.
int read_key();

// One key with echo from the controlling terminal (/dev/tty); -1 when there is none.
int read_terminal_key_with_echo();

// Test access to the model: the character and attribute at a cell.
uint8_t screen_char(int row, int column);
uint8_t screen_attribute(int row, int column);
// Feeds bytes to the model as if written to standard output (tests and the stream hook).
void screen_feed(const char* bytes, int64_t count);
