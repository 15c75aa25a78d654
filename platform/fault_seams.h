// Fault seams of the file services, for the tests: a chosen write comes up short, a chosen
// read fails.
//
// platform_write asks platform_write_fault_due before each write, platform_read,
// platform_read_at and platform_read_parallel ask platform_read_fault_due before each read.
// The programs answer with the weak definitions of platform/file_io.cpp (never). The test
// builds link platform/fault_seams.cpp (the library ordax_fault_seams), whose seams are armed
// by the calls below or, in a program built with them (build/seam-bin), by the environment
// entries ORDAX_FAIL_WRITE=<n> and ORDAX_FAIL_READ=<n>, read once at the first write or read.
// The chosen write transfers only half of its bytes and fails with ENOSPC, as a full disk
// would; the chosen read fails with EIO, as a bad disk sector would.
#pragma once

// True when this write (or read) is the one to fail; counts the call.
bool platform_write_fault_due();
bool platform_read_fault_due();

// The n-th write from now (1 = the next) fails; 0 turns the fault off. Takes the place of
// ORDAX_FAIL_WRITE.
void platform_fail_nth_write(int n);

// The n-th read from now (1 = the next) fails; 0 turns the fault off. Takes the place of
// ORDAX_FAIL_READ.
void platform_fail_nth_read(int n);

// The pool's worker threads: after started more have been started from now, the system refuses
// every other one (platform_thread_start_fault_due, platform/thread_pool.h); -1 turns the fault
// off.
void platform_fail_thread_starts_after(int started);
