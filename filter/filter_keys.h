// ordf32's key slots, and the order they give lines.
//
// A line's sort key is the concatenation of its fields for the slots that take part, in slot
// order. A field reads the line's bytes from the slot's start for the slot's length; it ends
// at the first NUL, and where it runs past the line end (or starts beyond it) the missing
// bytes count as NUL, so a shorter line goes ahead in ascending order and a key never reads
// outside its line. A descending field has its bytes inverted (255 - byte). Comparing two keys
// byte by byte then gives exactly what comparing slot by slot gives, and the first 8 bytes of
// the key, kept big-endian as a line's prefix, decide most comparisons as one integer
// comparison without touching the lines.
#pragma once

#include <cstdint>
#include <cstring>

// Number of key slots on the command line.
constexpr int kFilterKeySlots = 16;

// One key slot of the command line.
struct FilterKey {
    int32_t start;   // byte offset of the field in the line, from 0
    int32_t order;   // -1 ascending, +1 descending, 0 takes no part in comparing
    uint8_t length;  // bytes compared (1-127; 255 in the preset slot 0; 0 when never filled)
};

// The slots that take part in comparing, and the comparison of lines by them.
class LineKeys {
public:
    // Of the first slot_count slots, those whose order is not 0, in slot order.
    LineKeys(const FilterKey* slots, int slot_count);

    // +1 when the first line goes ahead of the second, -1 when the second goes ahead, 0 when
    // no slot decides; the lines are given with their lengths up to their line ends.
    int compare(const uint8_t* first, int64_t length_first, const uint8_t* second,
                int64_t length_second) const {
        for (int i = 0; i < count_; ++i) {
            int r = compare_field(keys_[i], first, length_first, second, length_second);
            if (r != 0) return r == keys_[i].order ? 1 : -1;
        }
        return 0;
    }

    // The first 8 bytes of a line's sort key as one number: comparing two such numbers orders
    // the lines as their keys do, as far as those bytes reach.
    uint64_t prefix(const uint8_t* line, int64_t length) const;

    // True when the prefix holds every byte of the sort key, so that equal prefixes mean lines
    // that no slot decides.
    bool prefix_is_whole_key() const { return prefix_is_whole_key_; }

private:
    // A slot that takes part in comparing.
    struct ActiveKey {
        int64_t start;   // byte offset of the field
        int64_t length;  // bytes of the field
        int32_t order;   // -1 ascending, +1 descending
    };

    // -1, 0, +1 as the field of a goes before, with, after the field of b (ascending sense).
    static int compare_field(const ActiveKey& key, const uint8_t* a, int64_t length_a,
                             const uint8_t* b, int64_t length_b) {
        int64_t end = key.start + key.length;
        if (end <= length_a && end <= length_b) {
            int r = std::strncmp(reinterpret_cast<const char*>(a + key.start),
                                 reinterpret_cast<const char*>(b + key.start),
                                 static_cast<size_t>(key.length));
            return (r > 0) - (r < 0);
        }
        for (int64_t position = key.start; position < end; ++position) {
            uint8_t byte_a = position < length_a ? a[position] : 0;
            uint8_t byte_b = position < length_b ? b[position] : 0;
            if (byte_a != byte_b) return byte_a < byte_b ? -1 : 1;
            if (byte_a == 0) return 0;
        }
        return 0;
    }

    ActiveKey keys_[kFilterKeySlots] = {};  // in slot order
    int count_ = 0;                          // entries of keys_
    bool prefix_is_whole_key_ = false;       // every key byte fits in the prefix
};
