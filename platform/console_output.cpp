// Drawing the screen model on a terminal, and routing the standard streams through it.
//
// console_start replaces stdout (and stderr, when it is the same terminal) by unbuffered
// glibc cookie streams whose write hook feeds the bytes to the model and draws; the bytes
// themselves never reach the terminal. When standard input is a terminal, stdin becomes an
// unbuffered cookie stream too, whose read hook first leaves key mode (so lines are read with
// the terminal's own editing) and then lets the model follow what the terminal echoed.
//
// Drawing keeps a second Screen, the picture: what the terminal shows. console_draw compares
// the model with it and sends only the cells that differ, with cursor moves and colours
// (ANSI); whole-screen scrolls made by line feeds are sent as line feeds at the foot of a
// 25-line scrolling region, so ordinary output costs a line, not a screen. Between draws the
// terminal's colours are the default ones, which stand for attribute 0x07, and its cursor is
// at the model's cursor. After console_restore the streams pass bytes through unchanged.
#include <stdio.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace {

bool started = false;          // console_start has run
bool drawing = false;          // stdout is a terminal drawn from the model
bool echo_followed = false;    // stdin is the terminal stdout draws on
bool repaint_needed = false;   // the terminal's contents are unknown: clear and draw all
Screen picture;                // what the terminal shows
int64_t bells_sent = 0;        // BEL characters of the model already sent

void write_fully(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

bool same_terminal(int a, int b) {
    struct stat first, second;
    if (!isatty(a) || !isatty(b) || fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
    return first.st_rdev == second.st_rdev;
}

void append_number(std::string& out, int number) { out += std::to_string(number); }

void append_cursor_move(std::string& out, int row, int column) {
    out += "\x1b[";
    append_number(out, row + 1);
    out += ';';
    append_number(out, column + 1);
    out += 'H';
}

// Colours of an attribute: low nibble foreground, high nibble background, each in the PC's
// order (blue, green, red bits), bit 3 bright. Attribute 0x07 is the terminal's default.
void append_colours(std::string& out, uint8_t attribute) {
    static constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (attribute == kPlainAttribute) {
        out += "\x1b[0m";
        return;
    }
    int foreground = attribute & 0x0F;
    int background = attribute >> 4;
    out += "\x1b[0;";
    append_number(out, ((foreground & 8) ? 90 : 30) + kAnsiOfPc[foreground & 7]);
    out += ';';
    append_number(out, ((background & 8) ? 100 : 40) + kAnsiOfPc[background & 7]);
    out += 'm';
}

// Longest run of unchanged cells resent instead of moving the cursor: a move takes 6 to 8 bytes.
constexpr int kShortGap = 6;

// True when the cells from first up to last (excluded) show ASCII text in colours.
bool plain_run(int row, int first, int last, uint8_t colours) {
    for (int column = first; column < last; ++column) {
        const uint8_t* cell = screen_model.cells[row][column];
        if (cell[1] != colours || cell[0] < 0x20 || cell[0] > 0x7E) return false;
    }
    return true;
}

ssize_t model_stream_write(void* cookie, const char* bytes, size_t count) {
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    if (!drawing) {
        write_fully(fd, bytes, count);
        return static_cast<ssize_t>(count);
    }
    screen_feed(bytes, static_cast<int64_t>(count));
    console_draw();
    return static_cast<ssize_t>(count);
}

ssize_t line_stream_read(void*, char* bytes, size_t count) {
    key_mode_leave();
    ssize_t got;
    do {
        got = ::read(STDIN_FILENO, bytes, count);
    } while (got < 0 && errno == EINTR);
    struct termios mode;
    if (got > 0 && echo_followed && tcgetattr(STDIN_FILENO, &mode) == 0 && (mode.c_lflag & ECHO))
        console_echo(bytes, got);
    return got;
}

FILE* model_stream(int fd) {
    cookie_io_functions_t hooks{};
    hooks.write = model_stream_write;
    FILE* stream = fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "w", hooks);
    if (stream != nullptr) setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

FILE* line_stream() {
    cookie_io_functions_t hooks{};
    hooks.read = line_stream_read;
    FILE* stream = fopencookie(nullptr, "r", hooks);
    if (stream != nullptr) setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

// Terminal state for leaving: default colours, whole-screen scrolling, cursor at the model's
// cursor and visible. Built without allocation, for the signal handlers.
size_t leaving_sequence(char* out) {
    const char head[] = "\x1b[0m\x1b[r\x1b[";
    size_t length = sizeof head - 1;
    std::memcpy(out, head, length);
    auto put_number = [&](int number) {
        char digits[12];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number > 0);
        while (count > 0) out[length++] = digits[--count];
    };
    put_number(screen_model.row + 1);
    out[length++] = ';';
    put_number(screen_model.column + 1);
    const char tail[] = "H\x1b[?25h";
    std::memcpy(out + length, tail, sizeof tail - 1);
    return length + sizeof tail - 1;
}

}  // namespace

void console_start() {
    if (started) return;
    started = true;
    install_restore_handlers();
    std::fflush(stdout);
    std::fflush(stderr);
    if (isatty(STDIN_FILENO)) {
        if (FILE* stream = line_stream()) stdin = stream;
    }
    if (!isatty(STDOUT_FILENO)) return;
    FILE* out = model_stream(STDOUT_FILENO);
    if (out == nullptr) return;
    stdout = out;
    if (same_terminal(STDOUT_FILENO, STDERR_FILENO)) {
        if (FILE* err = model_stream(STDERR_FILENO)) stderr = err;
    }
    echo_followed = same_terminal(STDIN_FILENO, STDOUT_FILENO);
    drawing = true;
    repaint_needed = true;
    bells_sent = screen_model.bells;
    console_draw();
}

bool console_is_terminal() { return drawing; }

void console_restore() {
    key_mode_leave();
    if (!drawing) return;
    drawing = false;
    char sequence[64];
    write_fully(STDOUT_FILENO, sequence, leaving_sequence(sequence));
}

void console_suspend() {
    key_mode_leave();
    if (!drawing) return;
    char sequence[64];
    write_fully(STDOUT_FILENO, sequence, leaving_sequence(sequence));
}

void console_resume() {
    if (!drawing) return;
    repaint_needed = true;
    console_draw();
}

void console_echo(const char* bytes, int64_t count) {
    screen_write(screen_model, bytes, count);
    screen_write(picture, bytes, count);
}

void console_draw() {
    if (!drawing) return;
    std::string out;
    if (repaint_needed) {
        out += "\x1b[0m\x1b[1;25r\x1b[2J";
        int64_t scrolls = screen_model.scrolls;
        screen_clear(picture);
        picture.scrolls = scrolls;
        picture.row = -1;  // the cursor's place is not known
        repaint_needed = false;
    }
    int64_t scrolls = screen_model.scrolls - picture.scrolls;
    if (scrolls > 0) {
        int lines = scrolls < kScreenRows ? static_cast<int>(scrolls) : kScreenRows;
        append_cursor_move(out, kScreenRows - 1, 0);
        out.append(static_cast<size_t>(lines), '\n');
        screen_scroll(picture, lines);
        picture.scrolls = screen_model.scrolls;
        picture.row = -1;
    }
    int row_at = picture.row;  // where the terminal's cursor is; -1 when not known
    int column_at = picture.column;
    uint8_t colours = kPlainAttribute;
    bool cells_sent = false;
    for (int row = 0; row < kScreenRows; ++row) {
        for (int column = 0; column < kScreenColumns; ++column) {
            const uint8_t* cell = screen_model.cells[row][column];
            uint8_t* shown = picture.cells[row][column];
            if (cell[0] == shown[0] && cell[1] == shown[1]) continue;
            if (!cells_sent) out += "\x1b[?25l";
            cells_sent = true;
            if (row_at == row && column_at < column && column - column_at <= kShortGap &&
                plain_run(row, column_at, column, colours)) {
                // Resending a few unchanged cells is shorter than a cursor move.
                for (int between = column_at; between < column; ++between)
                    out += static_cast<char>(screen_model.cells[row][between][0]);
            } else if (row_at != row || column_at != column) {
                append_cursor_move(out, row, column);
            }
            if (cell[1] != colours) {
                append_colours(out, cell[1]);
                colours = cell[1];
            }
            uint32_t glyph = cp437_to_unicode(cell[0]);
            append_utf8(out, glyph);
            shown[0] = cell[0];
            shown[1] = cell[1];
            // A glyph outside ASCII may be drawn wide by some terminals: place the next one.
            bool placed = glyph < 0x80 && column + 1 < kScreenColumns;
            row_at = placed ? row : -1;
            column_at = column + 1;
        }
    }
    if (colours != kPlainAttribute) append_colours(out, kPlainAttribute);
    if (row_at != screen_model.row || column_at != screen_model.column)
        append_cursor_move(out, screen_model.row, screen_model.column);
    if (cells_sent) out += "\x1b[?25h";
    for (; bells_sent < screen_model.bells; ++bells_sent) out += '\a';
    picture.row = screen_model.row;
    picture.column = screen_model.column;
    picture.wrap_pending = screen_model.wrap_pending;
    write_fully(STDOUT_FILENO, out.data(), out.size());
}
