// Merging a pass's inputs window by window on every thread, in the tournament's order.
#pragma once

#include <cstdint>
#include <functional>

#include "merge/merge_engine.h"

// True when the group of l inputs open in pass, writing to channel, is merged by
// merge_in_windows: more than one thread, files in and out (no user exit), an order that
// reports no warnings as it compares (delimited records may) and orders strictly, and no dBase
// table (which keeps its own end).
bool merge_windows_apply(const MergePass& pass, int l, int32_t channel);

// Merges the group of l inputs open in pass, each with its current record taken, and hands
// the records to put in runs, in the order the tournament of merge_tree.h gives them. Each
// input's next block is read where the tournament would read it: right after its last record
// has been handed on, before any record after it. A merge-only job's inputs are all done at the
// end; the counted strings of a sort job's pass are taken to their counts (fewer when the
// files run out first), and each input is left with its next record as the tournament leaves
// it. A record out of order in its string stops the run (MergePass::fail_out_of_order) where
// the tournament would.
void merge_in_windows(MergePass& pass, int l,
                      const std::function<void(const MergedRecord*, int64_t)>& put);
