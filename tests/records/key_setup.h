// Keys for tests that compare records without the dialog: a key table filled from a short list
// and bound as a job binds it, its warnings reported as ORDAXOS2 prints them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "console/console_reporter.h"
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

// The key table of the test, as a job block holds it (the stored comparator field holds a
// value no comparator has, so a reading of it would show), and the order bound from it.
struct BoundKeys {
    KeyField keys[kKeyEntries] = {};
    std::unique_ptr<KeyFieldOrder> order;
};

inline BoundKeys& bound_keys() {
    static BoundKeys keys;
    return keys;
}

// Sets the record length and the keys and binds a fresh order (with no warning given yet).
inline const KeyFieldOrder& set_keys(int16_t record_length, const std::vector<Key>& keys) {
    BoundKeys& bound = bound_keys();
    for (KeyField& key : bound.keys) key = KeyField{};
    for (size_t i = 0; i < keys.size(); ++i)
        bound.keys[i] = KeyField{0x5A5A5A5A, keys[i].start, keys[i].order, keys[i].length,
                                 keys[i].type, {0, 0}};
    bound.order = std::make_unique<KeyFieldOrder>(bound.keys, static_cast<int>(keys.size() + 1),
                                                  record_length, console_reporter());
    return *bound.order;
}

// The order set_keys bound last.
inline const KeyFieldOrder& bound_order() { return *bound_keys().order; }

inline int compare_records(const char* first, int64_t first_length, const char* second,
                           int64_t second_length) {
    return bound_order().compare(first, first_length, second, second_length);
}

}  // namespace key_setup
