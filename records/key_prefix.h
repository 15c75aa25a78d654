// Key prefixes: the first keys of a record packed into one word that orders like the keys.
//
// A prefix holds, in its top 63 bits, an encoding of the job's first key (and of the keys after
// it while each one before is encoded whole) such that of two records whose prefixes differ,
// the one with the lower prefix is the one the keys put ahead. Equal prefixes say nothing: the
// records are compared in full. The lowest bit marks a record whose key could not be encoded
// (kNoPrefix, engine/record_order.h); such a record is always compared in full.
#pragma once

#include <cstdint>

#include "engine/record_order.h"
#include "records/key_field.h"
#include "records/field_comparators.h"

class KeyPrefix {
public:
    // Chooses the encoding of the first of count keys, bound to comparators, for records of
    // record_length (-1 delimited). False when the first key has no encoding (a user type, an
    // order other than -1 or +1, a delimited key of any type but C): every prefix is then
    // kNoPrefix.
    bool bind(const KeyField* keys, const FieldComparator* comparators, int count,
              int16_t record_length);

    // True when some key is encoded.
    bool any() const { return count_ > 0; }

    // True when the prefix holds every key of the job, each one exact: two records with the
    // same prefix (not kNoPrefix) are then equal on every key.
    bool whole() const { return whole_; }

    // The prefix of a record of length bytes (its line end excluded); the bytes a key reads past
    // the length read as NUL. A delimited record is a NUL-ended line.
    uint64_t of(const char* record, int64_t length) const;

    // How one key is encoded.
    enum class Code : uint8_t {
        kText,
        kTextNoCase,
        kBytes,
        kInt16,
        kInt32,
        kLogical,
        kFloat,
        kDouble,
        kNumericText,
        kDbaseNumber,
        kPacked,
        kDelimitedText,
    };
    struct Key {
        Code code;
        int start;        // byte position, or the field number of a delimited key
        int length;       // compare length
        bool descending;  // the code is inverted
    };

private:
    Key keys_[kMaxKeys] = {};
    int count_ = 0;
    bool whole_ = false;
};
