// ordf32's key slots, and the order they give lines.
#include "filter/filter_keys.h"

namespace {

// Reduces the key slots to those that order lines, then packs the start of each line's key into an
// integer that agrees with compare().
constexpr int kPrefixBytes = 8;

}  // namespace

LineKeys::LineKeys(const FilterKey* slots, int slot_count) {
    int64_t key_bytes = 0;
    for (int i = 0; i < slot_count; ++i) {
        const FilterKey& slot = slots[i];
        if (slot.order == 0) continue;
        keys_[count_++] = ActiveKey{slot.start, slot.length, slot.order};
        key_bytes += slot.length;
    }
    // Adds up slot lengths, not line bytes: fields of 3 and 5 bytes just fit.
    prefix_is_whole_key_ = key_bytes <= kPrefixBytes;
}

uint64_t LineKeys::prefix(const uint8_t* line, int64_t length) const {
    uint64_t prefix = 0;
    int filled = 0;
    for (int i = 0; i < count_ && filled < kPrefixBytes; ++i) {
        const ActiveKey& key = keys_[i];
        // Descending, 'A' (0x41) becomes 0xBE and a missing byte 0xFF.
        uint8_t invert = key.order > 0 ? 0xFF : 0x00;
        bool ended = false;
        for (int64_t position = key.start;
             position < key.start + key.length && filled < kPrefixBytes; ++position) {
            uint8_t byte = 0;
            if (!ended && position < length) byte = line[position];
            // Later bytes of the field must count as NUL too, since compare_field stops here;
            // otherwise lines that compare equal could get different prefixes.
            if (byte == 0) ended = true;
            prefix = (prefix << 8) | static_cast<uint8_t>(byte ^ invert);
            ++filled;
        }
    }
    if (filled < kPrefixBytes) prefix <<= 8 * (kPrefixBytes - filled);
    return prefix;
}
