// The sort phase: sizing, loads, in-memory sorting, direct output or level-1 strings.
#pragma once

// 1 when strings were written to work files and a merge must follow; 0 when the output was
// written from memory; another value when the memory query failed.
int run_sort_phase();
