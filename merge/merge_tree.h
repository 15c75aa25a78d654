// The tournament of losers that picks the next record of a merge group.
#pragma once

// An input takes part while it has a current record and its string in the group still has
// records to give (input_done, group_counts, record_pointers of merge_engine.h).
bool merge_input_eligible(int i);

// Plays every match over the current records of inputs 0..l-1.
void build_merge_tree(int l);

// The input whose record goes out next: the least key, the lower-numbered input of equal keys.
int merge_tree_winner();

// Input j's current record changed: its matches are played again on the way to the top.
void replay_merge_tree(int j);
