// Keys for tests that compare records without the dialog: the job block's key table filled
// from a short list, with the comparators bound as a job binds them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "job/sort_params.h"
#include "records/key_compare.h"

namespace key_setup {

constexpr int16_t kAscending = -1;
constexpr int16_t kDescending = 1;

struct Key {
    char type;
    int16_t start;
    uint8_t length;
    int16_t order;
};

// Clears the job block, sets the record length and the keys, and binds their comparators (the
// slot starts with a value no comparator has, so a key left unbound shows).
inline void set_keys(int16_t record_length, const std::vector<Key>& keys) {
    std::memset(&sort_params, 0, sizeof sort_params);
    sort_params.record_length = record_length;
    sort_params.key_slots = static_cast<uint8_t>(keys.size() + 1);
    for (size_t i = 0; i < keys.size(); ++i)
        sort_params.keys[i] = KeyField{0x5A5A5A5A, keys[i].start, keys[i].order, keys[i].length,
                                       keys[i].type, {0, 0}};
    bind_comparators();
}

}  // namespace key_setup
