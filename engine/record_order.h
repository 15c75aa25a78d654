// The order of a job's records: its keys, bound once, as one object the sort and the merge ask.
//
// compare() is the order itself; the rest describes it, so that the sort and the merge can take
// their fast paths where an order allows them. An order is read from several threads at once
// only when thread_safe() says it may be.
#pragma once

#include <cstdint>

// The prefix of a record whose keys could not be encoded: such records are compared in full.
constexpr uint64_t kNoPrefix = 1;

class RecordOrder {
public:
    virtual ~RecordOrder() = default;

    // +1: first goes ahead; -1: second goes ahead; 0: equal on every key. Each record is given
    // with its length, its line end excluded; bytes past the length read as NUL, and a line
    // record is also followed by a NUL in memory. Never writes into the records.
    virtual int compare(const char* first, int64_t first_length, const char* second,
                        int64_t second_length) const = 0;

    // True when every pair of records that are not equal compares one way (never +1 both
    // ways): the order is then total up to ties, which sorting and searching may rely on.
    virtual bool orders_strictly() const { return false; }

    // True when compare may run on several threads at once.
    virtual bool thread_safe() const { return true; }

    // True when comparing some records may report a warning; the sort then compares as the
    // plain sort does, on one thread, so that the warnings come in their order.
    virtual bool can_warn() const { return false; }

    // True when comparing this record (with any other) would report a warning.
    virtual bool warns_on(const char* /*record*/, int64_t /*length*/) const { return false; }

    // Key prefixes: a word per record, in its top 63 bits, such that of two records whose
    // prefixes differ the one with the lower prefix goes ahead; kNoPrefix for a record whose
    // keys have no encoding. has_prefix() false: every prefix is kNoPrefix.
    virtual bool has_prefix() const { return false; }
    virtual uint64_t prefix(const char* /*record*/, int64_t /*length*/) const { return kNoPrefix; }

    // True when two records with the same prefix (not kNoPrefix) are equal on every key.
    virtual bool prefix_whole() const { return false; }
};

// +1 when the prefixes put the first record ahead, -1 when they put the second ahead, 0 when
// they decide nothing and the records must be compared in full.
inline int prefix_order(uint64_t first, uint64_t second) {
    if (first == second || ((first | second) & kNoPrefix) != 0) return 0;
    return first < second ? 1 : -1;
}
