// Opening and creating the data files of a job, with the user-exit channel for ':' names.
// Every failure goes to the reporter given, which ends the run (ORDAXOS2: exit 4).
#pragma once

#include <cstdint>
#include <string>

#include "engine/reporter.h"

// Channel of the user exits, returned for every name that begins with ':'.
constexpr int32_t kUserExitChannel = -1;

// The open flags every input is opened with (read-only, binary); echoed in the open message.
constexpr int kReadBinaryFlags = 32772;

// Opens an existing file for reading; -1 for a ':' name; never returns on failure (exit 4).
int32_t open_input_file(const char* name, int flags, Reporter& reporter);

// The same for the input of a sort, which must be a regular file: a restart reads it again
// from its start, and its size plans the job. A FIFO, a device or a directory is refused
// without waiting on it.
int32_t open_sort_input(const char* name, Reporter& reporter);

// Ends the run: the sort input name is not a regular file, for the reason given.
[[noreturn]] void refuse_sort_input(const char* name, const char* refusal, Reporter& reporter);

// Opens a merge work file the job wrote, refusing one that is not the job's own (a link, not a
// regular file, another user's, writable by others); never returns on failure. writable opens
// it for writing too (to give its space back as it is read).
int32_t open_work_file(const char* name, Reporter& reporter, bool writable = false);

// Creates a file private to the user (a merge work file) afresh, removing a stale one of the
// user's and refusing any other entry under the name; -1 for a ':' name; never returns on
// failure. The job's outputs go through open_output instead.
int32_t create_output_file(const char* name, Reporter& reporter);

// Opens a parameter file (in the working directory whatever the drives), refusing one that is
// not the job's own as open_work_file does; never returns on failure.
int32_t open_parameter_file(const char* name, Reporter& reporter);

// Reads up to count bytes from a file channel (fewer only at its end); a read error ends the
// run with the name and the system's text (exit 4), never passing for the end of the data.
int64_t read_or_fail(int32_t channel, void* into, int64_t count, const char* name,
                     Reporter& reporter);

// Reports a short write on channel with the place text what, and ends with exit code 4.
[[noreturn]] void fail_on_write_error(int32_t channel, const char* what, Reporter& reporter);

// Reports a failed read of the file name (errno says why), and ends with exit code 4.
[[noreturn]] void fail_on_read_error(const char* name, Reporter& reporter);

// A work file the engine has just created on channel: from now on its writes are flushed to the
// disk behind them (platform/flush_behind.h), so that flush_work_files finds little left.
void flush_work_file_behind(int32_t channel);

// Flushes count work files (channels[i] named names[i]; a channel of 0 is skipped) to the disk,
// their directory entries included, before a checkpoint counts them: the data of each, then
// each folder they lie in once. A failure ends the run through fail_on_write_error with the
// name of the file.
void flush_work_files(const int32_t* channels, const std::string* names, int count,
                      Reporter& reporter);

// Closes a work file the engine created.
void close_work_file(int32_t channel);

// Writes count bytes to a file channel; a short write ends the run through fail_on_write_error.
void write_or_fail(int32_t channel, const void* bytes, int64_t count, const char* what,
                   Reporter& reporter);

// The user input exit: stores one record (NUL-terminated, at most room bytes with its NUL) in
// buffer and returns its length counting the NUL, or -1 at the end of the data.
// Replaceable at link time: a user's definition overrides this default.
extern "C" int user_input_exit(char* buffer, int room);

// The user output exit: one record of length bytes (length > 0), a NUL-terminated line
// (length <= 0), or the end of the output (record null, length -1).
// Replaceable at link time: a user's definition overrides this default.
extern "C" void user_output_exit(const char* record, int length);
