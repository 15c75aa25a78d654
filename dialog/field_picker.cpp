// The full-screen field picker: a framed list of names over the console, chosen with the keys.
//
// pick_from_list draws a double frame, a header (title, ESC hint, separator), a marker row and
// one page of names, then reads keys until Enter chooses the highlighted name or ESC, confirmed
// by a second ESC, cancels. The arrows move the highlight within the page; PgUp, PgDn, Home and
// End change the page and highlight its first name. Moving the highlight rewrites two rows, a
// page change rewrites the list rows. The window geometry and colours of the running call are
// kept in this file's state, so draw_picker_header and draw_list_page draw into that window.
// What lies under the window is not saved: the caller saves and restores the screen.
//
// The end of the key input (no terminal, standard input exhausted) cancels, so the picker can
// never wait on keys that will not come.
#include "dialog/field_picker.h"

#include <cstring>

#include "platform/console.h"

namespace {

const char kEscHint[] = "(Press ESC to CANCEL)";
constexpr int kMinimumInnerWidth = sizeof kEscHint - 1;
constexpr uint8_t kPlainAttribute = 0x07;
constexpr char kSeparator = '\xC4';
constexpr int kMarkerOffset = 6;  // markers start this many columns left of the right edge
constexpr int kKeyEnter = 13;
constexpr int kKeyHome = 256 + kScanHome;
constexpr int kKeyUp = 256 + kScanUp;
constexpr int kKeyPageUp = 256 + kScanPageUp;
constexpr int kKeyEnd = 256 + kScanEnd;
constexpr int kKeyDown = 256 + kScanDown;
constexpr int kKeyPageDown = 256 + kScanPageDown;

uint8_t fill_cell[2] = {' ', kPlainAttribute};  // blank used to clear rectangles

// The window of the running call.
int window_top, window_bottom, window_right;
int inner_left;       // first column inside the frame
int inner_width;      // columns inside the frame
int page_size;        // list rows
int first_list_row;   // screen row of the first name on a page
uint8_t text_attr, highlight_text_attr, message_text_attr, frame_text_attr;

void clear_rectangle(int top, int left, int bottom, int right, const uint8_t cell[2]) {
    vio_scroll_up(top, left, bottom, right, bottom - top + 2, cell);
}

void write_repeated(char c, int count, int row, int column, uint8_t attr) {
    char line[kScreenColumns];
    if (count > kScreenColumns) count = kScreenColumns;
    if (count <= 0) return;
    std::memset(line, c, static_cast<size_t>(count));
    vio_wrt_char_str_att(line, count, row, column, attr);
}

void write_text(const char* text, int limit, int row, int column, uint8_t attr) {
    int length = static_cast<int>(strnlen(text, static_cast<size_t>(limit)));
    if (length > 0) vio_wrt_char_str_att(text, length, row, column, attr);
}

void write_item(const char* const* items, int index, int page_first, int item_width,
                uint8_t attr) {
    write_text(items[index], item_width, first_list_row + index - page_first, inner_left, attr);
}

// One key code: extended keys (a zero byte or 0xE0, then the scan code) as 256 + scan code;
// -1 when the input has ended.
int read_key_code() {
    int key = read_key();
    if (key == 0 || key == kExtendedKey) {
        int scan = read_key();
        return scan < 0 ? -1 : 256 + scan;
    }
    return key;
}

}  // namespace

void draw_box(int top, int left, int bottom, int right, uint8_t attr, const char* frame_chars) {
    int horizontal = right - left - 1;
    vio_wrt_char_str_att(&frame_chars[0], 1, top, left, attr);
    write_repeated(frame_chars[1], horizontal, top, left + 1, attr);
    vio_wrt_char_str_att(&frame_chars[2], 1, top, right, attr);
    for (int row = top + 1; row < bottom; ++row) {
        vio_wrt_char_str_att(&frame_chars[3], 1, row, left, attr);
        vio_wrt_char_str_att(&frame_chars[3], 1, row, right, attr);
    }
    vio_wrt_char_str_att(&frame_chars[4], 1, bottom, left, attr);
    write_repeated(frame_chars[1], horizontal, bottom, left + 1, attr);
    vio_wrt_char_str_att(&frame_chars[5], 1, bottom, right, attr);
}

void draw_picker_header(int row, int column, const char* title) {
    clear_rectangle(row, column, row + 3, column + inner_width - 1, fill_cell);
    write_text(title, inner_width, row, column, text_attr);
    write_text(kEscHint, inner_width, row + 1, column, text_attr);
    write_repeated(kSeparator, inner_width, row + 2, column, text_attr);
}

int draw_list_page(const char* const* items, int first, int count, int item_width) {
    int marker_column = window_right - kMarkerOffset;
    if (first > 0)
        vio_wrt_char_str_att("PgUp", 4, window_top + 4, marker_column, message_text_attr);
    else
        write_repeated(kSeparator, 4, window_top + 4, marker_column, text_attr);
    clear_rectangle(first_list_row, inner_left, window_bottom - 1, inner_left + inner_width - 1,
                    fill_cell);
    int last = first - 1;
    for (int row = 0; row < page_size && first + row < count; ++row) {
        write_item(items, first + row, first, item_width, text_attr);
        last = first + row;
    }
    if (last < count - 1)
        vio_wrt_char_str_att("PgDn", 4, window_bottom, marker_column, message_text_attr);
    else
        write_repeated(kDoubleFrame[1], 4, window_bottom, marker_column, frame_text_attr);
    if (count != 0) write_item(items, first, first, item_width, highlight_text_attr);
    return last;
}

int pick_from_list(const char* const* items, int count, int item_width, int top, int left,
                   int bottom, int right, const char* title, uint8_t item_attr,
                   uint8_t highlight_attr, uint8_t message_attr, uint8_t frame_attr) {
    // A window without a single list row could only offer names the user cannot see.
    if (bottom - top - 5 < 1) return -3;
    if (right - left - 1 < kMinimumInnerWidth) return -4;
    if (count <= 0) return -1;

    window_top = top;
    window_bottom = bottom;
    window_right = right;
    inner_left = left + 1;
    inner_width = right - left - 1;
    page_size = bottom - top - 5;
    first_list_row = top + 5;
    text_attr = item_attr;
    highlight_text_attr = highlight_attr;
    message_text_attr = message_attr;
    frame_text_attr = frame_attr;
    if (inner_width < item_width) item_width = right - left - 2;

    uint8_t saved_fill_attr = fill_cell[1];
    fill_cell[1] = item_attr;
    clear_rectangle(top, left, bottom, right, fill_cell);
    draw_box(top, left, bottom, right, frame_attr, kDoubleFrame);
    draw_picker_header(top + 1, inner_left, title);
    int page_first = 0;
    int page_last = draw_list_page(items, page_first, count, item_width);
    int current = 0;
    int result = -1;

    for (;;) {
        int previous = current;
        int key = read_key_code();
        if (key < 0) break;
        if (key == kKeyEnter) {
            result = current;
            break;
        }
        if (key == kEscapeKey) {
            const uint8_t plain[2] = {' ', kPlainAttribute};
            clear_rectangle(top + 1, inner_left, top + 3, inner_left + inner_width - 1, plain);
            write_text("CANCEL Selection", inner_width, top + 1, inner_left, message_attr);
            write_text("ESC to confirm", inner_width, top + 3, inner_left, message_attr);
            int confirm = read_key();
            if (confirm == kEscapeKey || confirm < 0) break;
            if ((confirm == 0 || confirm == kExtendedKey) && read_key() < 0) break;
            draw_picker_header(top + 1, inner_left, title);
        } else if (key == kKeyHome) {
            page_first = 0;
            page_last = draw_list_page(items, page_first, count, item_width);
            current = page_first;
        } else if (key == kKeyUp) {
            if (current > page_first) --current;
        } else if (key == kKeyPageUp) {
            page_first -= page_size;
            if (page_first < 0) page_first = 0;
            page_last = draw_list_page(items, page_first, count, item_width);
            current = page_first;
        } else if (key == kKeyEnd) {
            page_first = count - page_size;
            if (page_first < 0) page_first = 0;
            page_last = draw_list_page(items, page_first, count, item_width);
            current = page_first;
        } else if (key == kKeyDown) {
            ++current;
            if (current > page_last) current = page_first;
        } else if (key == kKeyPageDown) {
            if (page_first + page_size <= count - 1) page_first += page_size;
            page_last = draw_list_page(items, page_first, count, item_width);
            current = page_first;
        }
        // A name of the page left behind is not on the screen any more.
        if (previous >= page_first && previous <= page_last)
            write_item(items, previous, page_first, item_width, item_attr);
        write_item(items, current, page_first, item_width, highlight_attr);
    }
    fill_cell[1] = saved_fill_attr;
    return result;
}
