// The full-screen field picker: a framed, scrolling list of names chosen with the keys.
#pragma once

#include <cstdint>

// Returns the index of the chosen name (0 to count-1), -1 when cancelled, -3 when the window is
// too low, -4 when its inner width is below 21.
int pick_from_list(const char* const* items, int count, int item_width, int top, int left,
                   int bottom, int right, const char* title, uint8_t item_attr,
                   uint8_t highlight_attr, uint8_t message_attr, uint8_t frame_attr);
