// The tournament of losers that picks the next record of a merge group.
//
// log2(k) comparisons per record. Ties go to the lower-numbered input, and every comparison
// puts the lower-numbered input first, so the order written is the one a scan of the inputs in
// turn would choose. Node 0 holds the winner, nodes 1..leaves-1 the losers of their matches,
// leaf i (at leaves + i) is input i. Each node's loser comes from a match between records that
// are still current, so the tree, and so every pick, depends only on the current records.
#include "merge/merge_tree.h"

#include "merge/merge_engine.h"
#include "records/key_compare.h"

namespace {

int tree[2 * 16];
int leaves = 1;
int group_size = 0;

// True when input a's record goes out before input b's.
bool goes_first(int a, int b) {
    if (!merge_input_eligible(a)) return false;
    if (!merge_input_eligible(b)) return true;
    if (a < b)
        return compare_records(record_pointers[a], record_lengths[a], record_pointers[b],
                               record_lengths[b]) >= 0;
    return compare_records(record_pointers[b], record_lengths[b], record_pointers[a],
                           record_lengths[a]) < 0;
}

}  // namespace

bool merge_input_eligible(int i) {
    return i < group_size && input_done[i] == 0 && group_counts[i] > 0;
}

void build_merge_tree(int l) {
    group_size = l;
    leaves = 1;
    while (leaves < l) leaves <<= 1;
    int winners[2 * 16];
    for (int i = 0; i < leaves; ++i) winners[leaves + i] = i;
    for (int node = leaves - 1; node >= 1; --node) {
        int a = winners[2 * node];
        int b = winners[2 * node + 1];
        if (goes_first(a, b)) {
            winners[node] = a;
            tree[node] = b;
        } else {
            winners[node] = b;
            tree[node] = a;
        }
    }
    tree[0] = winners[1];
}

int merge_tree_winner() { return tree[0]; }

void replay_merge_tree(int j) {
    int winner = j;
    for (int node = (leaves + j) >> 1; node >= 1; node >>= 1) {
        if (goes_first(tree[node], winner)) {
            int loser = winner;
            winner = tree[node];
            tree[node] = loser;
        }
    }
    tree[0] = winner;
}
