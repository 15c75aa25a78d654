// The 80 x 25 cell screen as a value, shared by the model and the drawing inside platform/.
#pragma once

#include <cstdint>

#include "platform/console.h"

// The attribute of text written as a stream and of cleared cells: light grey on black.
constexpr uint8_t kPlainAttribute = 0x07;

struct Screen {
    uint8_t cells[kScreenRows][kScreenColumns][2];  // character, attribute of every cell
    int row;                                        // cursor row, 0 at the top
    int column;                                     // cursor column, 0 at the left
    bool wrap_pending;  // a character went into the last column; the next one starts a new line
    int64_t scrolls;    // lines the whole screen has moved up through line feeds, ever
    int64_t bells;      // BEL characters written, ever
};

// The screen the VIO calls and the standard streams write to.
extern Screen screen_model;

// Blank cells, cursor at the top left.
void screen_clear(Screen& screen);

// Writes bytes as a terminal with onlcr does: CR, LF (new line at column 0), BS, tab and BEL
// act; every other byte is a character in kPlainAttribute; the screen scrolls at the bottom.
void screen_write(Screen& screen, const char* bytes, int64_t count);

// Moves every line up by lines (at most a screen), blanking the lines that come in at the foot.
void screen_scroll(Screen& screen, int lines);
