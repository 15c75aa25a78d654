// BYTELENS on any record block: the display never writes past the room the header promises,
// and its length and line layout are those of the records the documented walk finds.
//
// Input: two bytes of recsize (little-endian, signed, so 0 = lines and negative values are
// tried too), then the records, at most 32767 bytes. The records sit in a buffer of exactly
// their size, without the NUL the line mode's contract puts after them, and the output buffer
// is exactly BYTELENS_OUT_SIZE_MAX(size) bytes, so AddressSanitizer stops any byte read past
// the input or written past the bound.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "hexdisplay/bytelens.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";
const char kRuler[] = "....+....|";

// Lengths of the records of the block as the display walks them.
std::vector<long> record_lengths(const uint8_t* in, long size, long recsize) {
    std::vector<long> lengths;
    if (size <= 0 || recsize < 0) return lengths;
    if (recsize > 0) {
        lengths.assign(static_cast<size_t>(size / recsize), recsize);
        return lengths;
    }
    const void* nul = std::memchr(in, 0, static_cast<size_t>(size));
    long lf_search_end = nul ? static_cast<const uint8_t*>(nul) - in : size;
    for (long p = 0; p < size;) {
        long n = size - p + 1;  // no LF: the line runs to the end and takes the terminator
        for (long k = p; k < lf_search_end; ++k)
            if (in[k] == '\n') {
                n = k - p + 1;
                break;
            }
        lengths.push_back(n);
        p += n;
    }
    return lengths;
}

bool line_ends_at(const char* out, long at) { return out[at] == '\r' && out[at + 1] == '\n'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t data_size) {
    if (data_size < 2) return 0;
    const int16_t recsize = static_cast<int16_t>(data[0] | (data[1] << 8));
    const size_t available = data_size - 2 < 32767 ? data_size - 2 : 32767;
    const int16_t size = static_cast<int16_t>(available);

    std::vector<uint8_t> input(data + 2, data + 2 + available);
    const long room = BYTELENS_OUT_SIZE_MAX(size);
    std::vector<char> out(static_cast<size_t>(room));
    const char* in = input.empty() ? nullptr : reinterpret_cast<const char*>(input.data());
    static const char empty_input[1] = {0};
    int result = BYTELENS(in ? in : empty_input, size, recsize, out.data());

    const std::vector<long> lengths = record_lengths(input.data(), size, recsize);
    long expected = 0;
    for (long n : lengths) expected += 4 * (n + 2);
    FUZZ_CHECK(result == expected);
    FUZZ_CHECK(result + 1 <= room);
    FUZZ_CHECK(out[static_cast<size_t>(result)] == '\0');

    // Every block: four lines of n characters and CR LF; the ruler repeats its period; the
    // digit lines spell the record's bytes (the terminator a last line takes reads as 00); the
    // text line is the record up to its first NUL and NULs after it, with TAB, LF and CR (and
    // in line mode NUL) shown as 0x01.
    long at = 0;
    long record = 0;
    for (long n : lengths) {
        const char* block = out.data() + at;
        for (int line = 0; line < 4; ++line) FUZZ_CHECK(line_ends_at(block, line * (n + 2) + n));
        const char* ruler = block;
        const char* text = block + (n + 2);
        const char* high = block + 2 * (n + 2);
        const char* low = block + 3 * (n + 2);
        bool copying = true;
        for (long k = 0; k < n; ++k) {
            uint8_t byte = record + k < size ? input[static_cast<size_t>(record + k)] : 0;
            FUZZ_CHECK(ruler[k] == kRuler[k % 10]);
            FUZZ_CHECK(high[k] == kHexDigits[byte >> 4]);
            FUZZ_CHECK(low[k] == kHexDigits[byte & 15]);
            if (byte == 0) copying = false;
            uint8_t shown = copying ? byte : 0;
            if (shown == '\t' || shown == '\n' || shown == '\r' || (recsize == 0 && shown == 0))
                shown = 1;
            FUZZ_CHECK(static_cast<uint8_t>(text[k]) == shown);
        }
        at += 4 * (n + 2);
        record += n;
    }
    return 0;
}
