// Key prefixes: the first keys of a record packed into one word that orders like the keys.
//
// A prefix holds, in its top 63 bits, an encoding of the job's first key (and of the keys after
// it while each one before is encoded whole) such that of two records whose prefixes differ,
// the one with the lower prefix is the one compare_records puts ahead. Equal prefixes say
// nothing: the records are compared in full. The lowest bit marks a record whose key could not
// be encoded (kNoPrefix); such a record is always compared in full.
#pragma once

#include <cstdint>

// The prefix of a record whose first key could not be encoded.
constexpr uint64_t kNoPrefix = 1;

// Chooses the encoding of the keys bound by bind_comparators; run after it, whenever it runs.
// False when the first key has no encoding (a user type, an order other than -1 or +1, a
// delimited key of any type but C): every prefix is then kNoPrefix.
bool bind_key_prefix();

// True when the bound prefix holds every key of the job, each one exact: two records with the
// same prefix (not kNoPrefix) are then equal on every key. Set by bind_key_prefix.
bool key_prefix_whole();

// The prefix of a record of length bytes (its line end excluded); the bytes a key reads past
// the length read as NUL. A delimited record is a NUL-ended line, as compare_records takes it.
uint64_t key_prefix(const char* record, int64_t length);

// +1 when the prefixes put the first record ahead, -1 when they put the second ahead, 0 when
// they decide nothing and the records must go to compare_records.
inline int prefix_order(uint64_t first, uint64_t second) {
    if (first == second || ((first | second) & kNoPrefix) != 0) return 0;
    return first < second ? 1 : -1;
}
