// Fault seams, for the tests: a chosen write comes up short, a chosen read fails, a chosen
// growth of a buffer finds no memory.
//
// platform_write asks platform_write_fault_due before each write, platform_read,
// platform_read_at and platform_read_parallel ask platform_read_fault_due before each read,
// and ordf32's gather buffers (filter/filter_parallel_sort.cpp), which grow on the pool's
// threads, ask platform_growth_fault_due before each growth. The programs answer with the weak
// definitions of platform/file_io.cpp and platform/large_memory.cpp (never). The test builds
// link platform/fault_seams.cpp (the library ordax_fault_seams), whose seams are armed by the
// calls below or, in a program built with them (build/seam-bin), by the environment entries
// ORDAX_FAIL_WRITE=<n>, ORDAX_FAIL_READ=<n> and ORDAX_FAIL_GROWTH=<n>, read once at the first
// call. The chosen write transfers only half of its bytes and fails with ENOSPC, as a full
// disk would; the chosen read fails with EIO, as a bad disk sector would; the chosen growth
// fails as a realloc without memory would.
#pragma once

// True when this write (or read) is the one to fail; counts the call.
bool platform_write_fault_due();
bool platform_read_fault_due();
bool platform_growth_fault_due();

// The n-th write from now (1 = the next) fails; 0 turns the fault off. Takes the place of
// ORDAX_FAIL_WRITE.
void platform_fail_nth_write(int n);

// The n-th read from now (1 = the next) fails; 0 turns the fault off. Takes the place of
// ORDAX_FAIL_READ.
void platform_fail_nth_read(int n);

// The n-th growth from now (1 = the next) fails; 0 turns the fault off. Takes the place of
// ORDAX_FAIL_GROWTH.
void platform_fail_nth_growth(int n);

// True while an armed growth fault has not come yet.
bool platform_growth_fault_pending();

// The pool's worker threads: after started more have been started from now, the system refuses
// every other one (platform_thread_start_fault_due, platform/thread_pool.h); -1 turns the fault
// off.
void platform_fail_thread_starts_after(int started);
