// Files flushed to the disk behind their writes: an output before it takes its name, a work
// file before the checkpoint that counts its strings.
//
// Such a file is written in large amounts and made durable only at its end; flushing it all
// there stalls the job for as long as the disk takes to write it. So each write of a tracked
// file marks it, and one pool task flushes the marked files, one after the other, while the job
// goes on: the flush at the end (settle) finds little left. One task serves every file of the
// program, since the disk is one and each flush holds a worker the sort could use.
//
// Each file is flushed through a second descriptor of its own: a flush reports a write error
// once per open file, so the descriptor that settle flushes still reports any error of those
// writes. That descriptor is numbered high up, out of the way of the files the program opens. With one thread (ORDAX_THREADS=1), or where the file cannot be opened again, the
// kernel is only asked to start writing. The calls come from one thread.
#pragma once

// Starts tracking fd, a file the program writes and will settle; every tracked file is untracked
// before it is closed.
void track_flush_behind(int fd);

// fd has been written to: when it is tracked, its flush behind the writes is started (or
// marked for the task that runs).
void flush_behind(int fd);

// Waits for the flushes behind the writes, then flushes the data of fd to the disk. 0, or -1
// with errno set. fd need not be tracked.
int settle_flush_behind(int fd);

// Stops tracking fd (before it is closed): no flush of it runs or starts after the call.
void untrack_flush_behind(int fd);
