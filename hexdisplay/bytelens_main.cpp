// bytelens: prints the vertical hexadecimal display of a file or of standard input.
//
// The library takes at most 32767 bytes per call, so the input is fed to it in pieces. Fixed
// records: each piece is as many whole records as fit, so a piece never splits a record and a
// trailing partial record is left out, as the library leaves it out. Lines: each piece is as
// many whole lines (each ended by its LF) as fit. A line longer than a piece is fed in parts of
// one piece each, shown with their own rulers; a part carries no LF, so the library shows it
// with the text's terminator as one more column. A line holding a NUL is fed on its own,
// because the library runs a line with a NUL to the end of its input: that way the line comes
// out the same wherever the pieces fall.
//
// Standard output carries the library's bytes unchanged, except on a terminal: there every
// control byte of a record's text (below 0x20, and 0x7F) and every byte of 0x80 and above is
// shown as its code page 437 glyph in UTF-8, as the console shows such bytes, so that a file's
// ESC sequences or BEL reach the screen as characters and never as commands, and each byte
// takes one column above its two hex digits (the two bytes of a UTF-8 "é" are two glyphs, not
// one character that would shift the rest of the line). The CR LF ending each display line
// stays.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hexdisplay/bytelens.h"
#include "platform/cp437.h"
#include "platform/exit.h"
#include "platform/file_io.h"
#include "platform/standard_options.h"
#include "platform/terminal_query.h"

namespace {

constexpr int64_t max_piece = 32767;  // the library's size is a 16-bit signed count
constexpr int usage_status = 2;       // a bad command line
constexpr int file_status = 1;        // an input that cannot be read, an output that cannot be written

const char usage_text[] =
    "Usage: bytelens [-r RECSIZE] [FILE]\n"
    "Prints the vertical hexadecimal display of FILE (standard input when FILE is absent or -):\n"
    "for every record a ruler, its text, the high and the low hexadecimal digit of each byte.\n"
    "  -r RECSIZE  fixed records of RECSIZE bytes (1 to 32767); without it, lines ended by LF\n"
    "  --help      shows this text\n"
    "  --version   shows the version\n"
    "Exit status: 0 done, 1 the file cannot be read or the display written, 2 a bad command line.\n"
    "See bytelens(1), and BYTELENS(3) for the library.\n";

[[noreturn]] void usage_error(const char* problem) {
    fatal(usage_status, "bytelens: %s\n%s", problem, usage_text);
}

// Reads until the buffer holds `wanted` bytes or the input ends; returns the bytes read.
int64_t fill(int fd, const char* name, char* buffer, int64_t wanted) {
    int64_t got = platform_read(fd, buffer, wanted);
    if (got < 0) fatal_with_system_error(file_status, "bytelens: cannot read %s: ", name);
    return got;
}

bool to_terminal = false;  // standard output is a terminal: bytes become glyphs

// The display with each control byte but the CR LF line ends, and each byte of 0x80 and above,
// as its glyph. The library ends
// every line of a call's display with CR LF and writes no other CR or LF (the text line shows
// them as 0x01), so a display never splits a line end.
std::string terminal_form(const char* display, int count) {
    std::string text;
    text.reserve(static_cast<size_t>(count) + static_cast<size_t>(count) / 2);
    for (int i = 0; i < count; ++i) {
        const uint8_t byte = static_cast<uint8_t>(display[i]);
        if (byte == '\r' && i + 1 < count && display[i + 1] == '\n') {
            text += "\r\n";
            ++i;
        } else if (byte < 0x20 || byte >= 0x7F) {
            append_utf8(text, cp437_to_unicode(byte));
        } else {
            text += static_cast<char>(byte);
        }
    }
    return text;
}

void write_display(const char* bytes, int64_t count) {
    if (platform_write(1, bytes, count) != count)
        fatal_with_system_error(file_status, "bytelens: cannot write the display: ");
}

void show(const char* piece, int64_t size, int recsize, char* display) {
    int count = BYTELENS(piece, static_cast<int16_t>(size), static_cast<int16_t>(recsize), display);
    if (to_terminal) {
        const std::string text = terminal_form(display, count);
        write_display(text.data(), static_cast<int64_t>(text.size()));
    } else {
        write_display(display, count);
    }
}

// Bytes of the next line-mode piece at data, which holds `available` bytes (at least a piece's
// worth unless the input ends there, which at_end tells).
int64_t line_piece_length(const char* data, int64_t available, bool at_end) {
    int64_t limit = available < max_piece ? available : max_piece;
    bool rest_fits = at_end && available <= max_piece;
    int64_t pos = 0;
    while (pos < limit) {
        const void* lf = std::memchr(data + pos, '\n', static_cast<size_t>(limit - pos));
        int64_t line_end;
        if (lf) {
            line_end = static_cast<const char*>(lf) - data + 1;
        } else if (rest_fits) {
            line_end = limit;
        } else {
            return pos == 0 ? limit : pos;
        }
        if (std::memchr(data + pos, 0, static_cast<size_t>(line_end - pos)))
            return pos == 0 ? line_end : pos;
        pos = line_end;
    }
    return pos;
}

void show_fixed(int fd, const char* name, int recsize, std::vector<char>& display) {
    int64_t piece = max_piece / recsize * recsize;
    std::vector<char> buffer(static_cast<size_t>(piece));
    for (;;) {
        int64_t got = fill(fd, name, buffer.data(), piece);
        if (got > 0) show(buffer.data(), got, recsize, display.data());
        if (got < piece) return;
    }
}

void show_lines(int fd, const char* name, std::vector<char>& display) {
    // One byte more than a piece, for the NUL the library expects after its text.
    std::vector<char> buffer(static_cast<size_t>(max_piece + 1));
    int64_t available = 0;
    bool at_end = false;
    for (;;) {
        if (!at_end) {
            int64_t got = fill(fd, name, buffer.data() + available, max_piece - available);
            at_end = got < max_piece - available;
            available += got;
        }
        if (available == 0) return;
        int64_t length = line_piece_length(buffer.data(), available, at_end);
        char kept = buffer[static_cast<size_t>(length)];
        buffer[static_cast<size_t>(length)] = '\0';
        show(buffer.data(), length, 0, display.data());
        buffer[static_cast<size_t>(length)] = kept;
        std::memmove(buffer.data(), buffer.data() + length, static_cast<size_t>(available - length));
        available -= length;
    }
}

}  // namespace

int main(int argc, char** argv) {
    int options_end = 1;
    while (options_end < argc && std::strcmp(argv[options_end], "--") != 0) ++options_end;
    answer_help_or_version(argv, 1, options_end, "bytelens", usage_text);
    int recsize = 0;
    const char* name = nullptr;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (!options_done && argument == "--") {
            options_done = true;
        } else if (!options_done && argument.rfind("-r", 0) == 0) {
            const char* value = argument.size() > 2 ? argv[i] + 2 : (i + 1 < argc ? argv[++i] : nullptr);
            if (value == nullptr) usage_error("-r needs a record size");
            char* end = nullptr;
            errno = 0;
            long parsed = std::strtol(value, &end, 10);
            if (end == value || *end != '\0' || errno != 0 || parsed < 1 || parsed > max_piece)
                usage_error("the record size must be a number from 1 to 32767");
            recsize = static_cast<int>(parsed);
        } else if (!options_done && argument.size() > 1 && argument[0] == '-') {
            usage_error(("unknown option " + argument).c_str());
        } else if (name == nullptr) {
            name = argv[i];
        } else {
            usage_error("only one FILE may be given");
        }
    }

    bool from_stdin = name == nullptr || std::strcmp(name, "-") == 0;
    const char* shown_name = from_stdin ? "standard input" : name;
    int fd = from_stdin ? 0 : platform_open_read(name);
    if (fd < 0) fatal_with_system_error(file_status, "bytelens: cannot open %s: ", name);

    to_terminal = platform_is_terminal(1);
    std::vector<char> display(static_cast<size_t>(BYTELENS_OUT_SIZE_MAX(max_piece)));
    if (recsize > 0)
        show_fixed(fd, shown_name, recsize, display);
    else
        show_lines(fd, shown_name, display);
    if (!from_stdin) platform_close(fd);
    end_program(0);
}
