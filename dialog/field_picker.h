// The full-screen field picker: a framed, scrolling list of names chosen with the keys.
#pragma once

#include <cstdint>

// Returns the index of the chosen name (0 to count-1), -1 when cancelled, -3 when the window is
// too low, -4 when its inner width is below 21.
int pick_from_list(const char* const* items, int count, int item_width, int top, int left,
                   int bottom, int right, const char* title, uint8_t item_attr,
                   uint8_t highlight_attr, uint8_t message_attr, uint8_t frame_attr);

// Frame characters in drawing order: top-left, horizontal, top-right, vertical, bottom-left,
// bottom-right.
constexpr char kDoubleFrame[6] = {'\xC9', '\xCD', '\xBB', '\xBA', '\xC8', '\xBC'};

// A frame around the rectangle (edges inclusive), all in attr.
void draw_box(int top, int left, int bottom, int right, uint8_t attr, const char* frame_chars);

// The next two draw inside the window of the pick_from_list call that is running.
// Title, ESC hint and separator on the rows from row on (four rows cleared).
void draw_picker_header(int row, int column, const char* title);
// One page of names from first on; returns the index of the last name written.
int draw_list_page(const char* const* items, int first, int count, int item_width);
