// The tournament of losers that picks the next record of a merge group.
//
// log2(k) comparisons per record. Ties go to the lower-numbered input, and every comparison
// puts the lower-numbered input first, so the order written is the one a scan of the inputs in
// turn would choose. Node 0 holds the winner, nodes 1..leaves-1 the losers of their matches,
// leaf i (at leaves + i) is input i. Each node's loser comes from a match between records that
// are still current, so the tree, and so every pick, depends only on the current records.
// The functions are inline: they run once or more for every record a merge writes.
#pragma once

#include "merge/merge_engine.h"
#include "records/key_compare.h"

namespace merge_tree {

inline int tree[2 * 16];
inline int leaves = 1;
inline int group_size = 0;

}  // namespace merge_tree

// An input takes part while it has a current record and its string in the group still has
// records to give (input_done, group_counts, record_pointers of merge_engine.h).
inline bool merge_input_eligible(int i) {
    return i < merge_tree::group_size && input_done[i] == 0 && group_counts[i] > 0;
}

// True when record a of input i goes out before record b of input m (i != m): of equal keys
// the lower-numbered input's, and the comparison always puts that input's record first.
inline bool merge_record_goes_first(const char* a, int64_t a_length, int i, const char* b,
                                    int64_t b_length, int m) {
    if (i < m) return compare_records(a, a_length, b, b_length) >= 0;
    return compare_records(b, b_length, a, a_length) < 0;
}

// True when input a's record goes out before input b's.
inline bool merge_goes_first(int a, int b) {
    if (!merge_input_eligible(a)) return false;
    if (!merge_input_eligible(b)) return true;
    return merge_record_goes_first(record_pointers[a], record_lengths[a], a, record_pointers[b],
                                   record_lengths[b], b);
}

// Plays every match over the current records of inputs 0..l-1.
inline void build_merge_tree(int l) {
    using namespace merge_tree;
    group_size = l;
    leaves = 1;
    while (leaves < l) leaves <<= 1;
    int winners[2 * 16];
    for (int i = 0; i < leaves; ++i) winners[leaves + i] = i;
    for (int node = leaves - 1; node >= 1; --node) {
        int a = winners[2 * node];
        int b = winners[2 * node + 1];
        if (merge_goes_first(a, b)) {
            winners[node] = a;
            tree[node] = b;
        } else {
            winners[node] = b;
            tree[node] = a;
        }
    }
    tree[0] = winners[1];
}

// The input whose record goes out next: the least key, the lower-numbered input of equal keys.
inline int merge_tree_winner() { return merge_tree::tree[0]; }

// Input j's current record changed: its matches are played again on the way to the top.
inline void replay_merge_tree(int j) {
    using namespace merge_tree;
    int winner = j;
    for (int node = (leaves + j) >> 1; node >= 1; node >>= 1) {
        if (merge_goes_first(tree[node], winner)) {
            int loser = winner;
            winner = tree[node];
            tree[node] = loser;
        }
    }
    tree[0] = winner;
}
