// ORDAXOS2's key descriptor: a field at a byte position (or a delimited field number), its
// length, type code and order, 12 bytes as the job block and SORTPARM.DAT hold it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kMaxKeys = 31;     // keys a job may have
constexpr int kKeyEntries = 32;  // key entries in the block

// One key descriptor, 12 bytes inside the block.
struct KeyField {
    int32_t comparator;  // index of the bound comparator; meaningless in a file, written as 0
    int16_t start;       // 0-based byte offset; for delimited records the 0-based field number
    int16_t order;       // -1 ascending, +1 descending
    uint8_t length;      // key length in bytes, 1-255 (255 for delimited records)
    char type;           // stored type code: B C D F H L 9 P T U X Y Z (N from dBase lookups)
    uint8_t padding[2];  // always 0
};

static_assert(sizeof(KeyField) == 12);
static_assert(offsetof(KeyField, comparator) == 0);
static_assert(offsetof(KeyField, start) == 4);
static_assert(offsetof(KeyField, order) == 6);
static_assert(offsetof(KeyField, length) == 8);
static_assert(offsetof(KeyField, type) == 9);
static_assert(offsetof(KeyField, padding) == 10);

