// The tournament of losers that picks the next record of a merge group.
//
// log2(k) comparisons per record. Ties go to the lower-numbered input, and every comparison
// puts the lower-numbered input first, so the order written is the one a scan of the inputs in
// turn would choose. Node 0 holds the winner, nodes 1..leaves-1 the losers of their matches,
// leaf i (at leaves + i) is input i. Each node's loser comes from a match between records that
// are still current, so the tree, and so every pick, depends only on the current records.
// The tree is inline: it runs once or more for every record a merge writes.
#pragma once

#include <cstdint>

#include "engine/record_order.h"
#include "merge/merge_engine.h"

// True when record a of input i goes out before record b of input m (i != m): of equal keys
// the lower-numbered input's, and the comparison always puts that input's record first.
inline bool merge_record_goes_first(const RecordOrder& order, const char* a, int64_t a_length,
                                    int i, const char* b, int64_t b_length, int m) {
    if (i < m) return order.compare(a, a_length, b, b_length) >= 0;
    return order.compare(b, b_length, a, a_length) < 0;
}

// The tournament over the current records of a pass's inputs.
class MergeTree {
public:
    explicit MergeTree(const MergePass& pass) : pass_(pass) {}

    // An input takes part while it has a current record and its string in the group still has
    // records to give.
    bool eligible(int i) const {
        return i < group_size_ && pass_.input_done[i] == 0 && pass_.group_counts[i] > 0;
    }

    // Plays every match over the current records of inputs 0..l-1.
    void build(int l) {
        group_size_ = l;
        leaves_ = 1;
        while (leaves_ < l) leaves_ <<= 1;
        int winners[2 * 16];
        for (int i = 0; i < leaves_; ++i) winners[leaves_ + i] = i;
        for (int node = leaves_ - 1; node >= 1; --node) {
            int a = winners[2 * node];
            int b = winners[2 * node + 1];
            if (goes_first(a, b)) {
                winners[node] = a;
                tree_[node] = b;
            } else {
                winners[node] = b;
                tree_[node] = a;
            }
        }
        tree_[0] = winners[1];
    }

    // The input whose record goes out next: the least key, the lower-numbered input of equal
    // keys.
    int winner() const { return tree_[0]; }

    // Input j's current record changed: its matches are played again on the way to the top.
    void replay(int j) {
        int winner = j;
        for (int node = (leaves_ + j) >> 1; node >= 1; node >>= 1) {
            if (goes_first(tree_[node], winner)) {
                int loser = winner;
                winner = tree_[node];
                tree_[node] = loser;
            }
        }
        tree_[0] = winner;
    }

private:
    // True when input a's record goes out before input b's.
    bool goes_first(int a, int b) const {
        if (!eligible(a)) return false;
        if (!eligible(b)) return true;
        return merge_record_goes_first(pass_.order, pass_.record_pointers[a],
                                       pass_.record_lengths[a], a, pass_.record_pointers[b],
                                       pass_.record_lengths[b], b);
    }

    const MergePass& pass_;
    int tree_[2 * 16] = {};
    int leaves_ = 1;
    int group_size_ = 0;
};
