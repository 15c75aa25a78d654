// The display formatter behind BYTELENS: ruler, text and two hexadecimal digit lines per record.
//
// A call walks the input once. In fixed mode the records are the whole recsize-byte slices of
// the input; in line mode each record runs to its LF, or to the end of the text when no LF
// comes before the first NUL (or at all), and then also covers the terminating NUL at in[size].
// That terminator is taken as the NUL the contract promises rather than read, so the routine
// never touches a byte past `size`. Every record becomes four lines of its n bytes plus CR LF
// each, written straight into the caller's buffer, which the header tells how to size. Negative
// sizes, which would otherwise send the fixed-mode walk out of the buffers, show nothing.
#include "hexdisplay/bytelens.h"

#include <cstring>

namespace {

const char ruler[] = "....+....|";         // one period of the column ruler
const char hexchars[] = "0123456789ABCDEF";  // digit of each 4-bit value
constexpr long ruler_period = 10;            // characters in ruler

// Writes len ruler characters at out, copied from ruler in blocks of at most one period.
void insert_ruler(char* out, long len) {
    while (len > 0) {
        long block = len < ruler_period ? len : ruler_period;
        std::memcpy(out, ruler, static_cast<size_t>(block));
        out += block;
        len -= block;
    }
}

// Byte k of a record of n bytes of which only the first `readable` lie in the input; the rest
// is the text's terminating NUL.
inline unsigned char record_byte(const unsigned char* record, long readable, long k) {
    return k < readable ? record[k] : 0;
}

// Writes the four-line block of a record of n bytes at out and returns the position after it.
char* write_block(char* out, const unsigned char* record, long n, long readable, bool line_mode) {
    insert_ruler(out, n);
    out += n;
    *out++ = '\r';
    *out++ = '\n';

    // The text is a bounded string copy: it ends at the record's first NUL, NULs fill the rest.
    bool copying = true;
    for (long k = 0; k < n; ++k) {
        unsigned char byte = copying ? record_byte(record, readable, k) : 0;
        if (byte == 0) copying = false;
        if (byte == '\t' || byte == '\n' || byte == '\r' || (byte == 0 && line_mode)) byte = 0x01;
        *out++ = static_cast<char>(byte);
    }
    *out++ = '\r';
    *out++ = '\n';

    for (long k = 0; k < n; ++k) *out++ = hexchars[record_byte(record, readable, k) >> 4];
    *out++ = '\r';
    *out++ = '\n';
    for (long k = 0; k < n; ++k) *out++ = hexchars[record_byte(record, readable, k) & 15];
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int BYTELENS(const char* in, int16_t size,
                                                              int16_t recsize, char* out) {
    const unsigned char* input = reinterpret_cast<const unsigned char*>(in);
    char* position = out;
    if (size > 0 && recsize > 0) {
        long whole = static_cast<long>(size / recsize) * recsize;
        for (long i = 0; i < whole; i += recsize)
            position = write_block(position, input + i, recsize, recsize, false);
    } else if (size > 0 && recsize == 0) {
        // The LF search stops at the first NUL, so no line ends beyond it.
        const void* nul = std::memchr(input, 0, static_cast<size_t>(size));
        long search_end = nul ? static_cast<const unsigned char*>(nul) - input : size;
        long p = 0;
        while (p < size) {
            long rest = size - p;
            long searchable = search_end > p ? search_end - p : 0;
            const void* lf = std::memchr(input + p, '\n', static_cast<size_t>(searchable));
            long n = lf ? static_cast<const unsigned char*>(lf) - (input + p) + 1 : rest + 1;
            long readable = n < rest ? n : rest;
            position = write_block(position, input + p, n, readable, true);
            p += n;
        }
    }
    *position = '\0';
    return static_cast<int>(position - out);
}
