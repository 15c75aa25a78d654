// Single keys: terminal escape sequences turned into the console's extended key codes.
//
// On a terminal, read_key puts standard input into key mode and reads it directly (stdin is
// unbuffered there, so no byte waits in a stream buffer); otherwise it reads standard input's
// stream byte by byte, so it shares the stream with line reads. A key sequence (ESC [ ... or
// ESC O ...) for Up, Down, PgUp, PgDn, Home, End (also Left, Right, Insert, Delete) becomes
// kExtendedKey, and the scan code on the next call; an unknown sequence is skipped. On a
// terminal an ESC with no byte following within kEscapeWait is the ESC key; on other input
// an ESC followed by the end of input or by a byte that starts no sequence is the ESC key.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/terminal.h"

namespace {

// A terminal sends a key's whole sequence in one write, which arrives within a few ms even
// over a network link; no one types ESC and a second key within 50 ms.
constexpr int kEscapeWaitMs = 50;

constexpr int kNoByte = -1;  // end of input, or no byte within the wait

int pending_scan_code = -1;  // second half of an extended key, -1 when none
int pushed_back = -1;        // a byte read after ESC that belongs to the next key

// The next byte of input; on a terminal with wait set, only if it comes within kEscapeWaitMs.
int next_byte(bool terminal, bool wait) {
    if (pushed_back >= 0) {
        int byte = pushed_back;
        pushed_back = -1;
        return byte;
    }
    if (!terminal) {
        int byte = std::getc(stdin);
        return byte == EOF ? kNoByte : byte;
    }
    if (wait) {
        struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
        int count;
        do {
            count = poll(&ready, 1, kEscapeWaitMs);
        } while (count < 0 && errno == EINTR);
        if (count <= 0) return kNoByte;
    }
    unsigned char byte;
    ssize_t got;
    do {
        got = ::read(STDIN_FILENO, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 ? byte : kNoByte;
}

// The scan code a sequence stands for (the bytes after ESC), or -1.
int scan_code_of(const std::string& sequence) {
    struct Mapping {
        char final_byte;  // the sequence's last byte
        int scan_code;    // the console's code for the key
    };
    static constexpr Mapping kByFinal[] = {
        {'A', kScanUp}, {'B', kScanDown}, {'C', 0x4D}, {'D', 0x4B}, {'H', kScanHome}, {'F', kScanEnd},
    };
    static constexpr Mapping kByNumber[] = {
        {'1', kScanHome}, {'7', kScanHome}, {'4', kScanEnd}, {'8', kScanEnd}, {'5', kScanPageUp},
        {'6', kScanPageDown}, {'2', 0x52}, {'3', 0x53},
    };
    char last = sequence.back();
    if (last == '~') {
        // ESC [ n ~ with n one digit, maybe followed by ";modifiers".
        if (sequence.size() < 3 || sequence[0] != '[') return -1;
        if (sequence.size() > 3 && sequence[2] != ';') return -1;
        for (const Mapping& mapping : kByNumber)
            if (mapping.final_byte == sequence[1]) return mapping.scan_code;
        return -1;
    }
    for (const Mapping& mapping : kByFinal)
        if (mapping.final_byte == last) return mapping.scan_code;
    return -1;
}

// Reads the rest of a sequence after ESC and its introducer; false when input stops short.
bool read_sequence(bool terminal, std::string& sequence) {
    if (sequence[0] == 'O') {
        int byte = next_byte(terminal, true);
        if (byte == kNoByte) return false;
        sequence += static_cast<char>(byte);
        return true;
    }
    // ESC [ parameters (0x30-0x3F), intermediates (0x20-0x2F), one final byte (0x40-0x7E).
    while (true) {
        int byte = next_byte(terminal, true);
        if (byte == kNoByte) return false;
        sequence += static_cast<char>(byte);
        if (byte >= 0x40 && byte <= 0x7E) return true;
        if (byte < 0x20 || byte > 0x3F) return false;
    }
}

}  // namespace

int read_key() {
    if (pending_scan_code >= 0) {
        int code = pending_scan_code;
        pending_scan_code = -1;
        return code;
    }
    bool terminal = isatty(STDIN_FILENO) && key_mode_enter(STDIN_FILENO, false);
    while (true) {
        int byte = next_byte(terminal, false);
        if (byte != kEscapeKey) return byte;
        int introducer = next_byte(terminal, true);
        if (introducer == kNoByte) return kEscapeKey;
        if (introducer != '[' && introducer != 'O') {
            pushed_back = introducer;
            return kEscapeKey;
        }
        std::string sequence(1, static_cast<char>(introducer));
        if (!read_sequence(terminal, sequence)) return kEscapeKey;
        int code = scan_code_of(sequence);
        if (code < 0) continue;
        pending_scan_code = code;
        return kExtendedKey;
    }
}

int read_terminal_key_with_echo() {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    int key = -1;
    if (key_mode_enter(fd, true)) {
        unsigned char byte;
        ssize_t got;
        do {
            got = ::read(fd, &byte, 1);
        } while (got < 0 && errno == EINTR);
        if (got == 1) key = byte;
        key_mode_leave();
        if (key >= 0 && console_is_terminal()) {
            char echoed = static_cast<char>(key);
            console_echo(&echoed, 1);
        }
    }
    ::close(fd);
    return key;
}
