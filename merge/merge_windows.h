// Merging a merge-only job's inputs window by window on every thread, in the tournament's order.
#pragma once

#include <cstdint>
#include <functional>

#include "merge/merge_engine.h"

// True when the group of l inputs open in pass, writing to channel, is merged by
// merge_in_windows: a merge-only job with more than one thread, files in and out (no user
// exit), an order that reports no warnings as it compares (delimited records may) and orders
// strictly, and no dBase table (which keeps its own end).
bool merge_windows_apply(const MergePass& pass, int l, int32_t channel);

// Merges the group of l inputs open in pass, each with its current record taken, and hands
// the records to put in runs, in the order the tournament of merge_tree.h gives them. Each
// input's next block is read where the tournament would read it: right after its last record
// has been handed on, before any record after it. Every input is done at the end.
void merge_in_windows(MergePass& pass, int l,
                      const std::function<void(const MergedRecord*, int64_t)>& put);
