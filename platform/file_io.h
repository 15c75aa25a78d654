// File services over mapped names. Every read, write, create and remove of the programs goes
// through here, so tests can make one of them fail.
#pragma once

#include <cstdint>
#include <string>

// Opens an existing file read-only; returns a descriptor, or -1 with errno set. A FIFO's open
// waits for its writer, as a plain open does.
int platform_open_read(const char* name);

// Why the file open on fd is not a regular file that can be read whole and read again (a FIFO,
// a device, a directory), as a phrase; null when it is one.
const char* platform_regular_file_refusal(int fd);

// Opens an existing file that must be a regular file (an input the job reads again), without
// waiting on it: a FIFO without a writer or a device opens at once and is refused. Returns a
// descriptor; or -1, with *refusal set to the reason when the file is not a regular one, else
// with errno set.
int platform_open_regular_file(const char* name, const char** refusal);

// Opens a file the job reads back as its own (SORTPARM.DAT, db3parm.dat, a merge work file),
// at the Linux path path, never through a symbolic link. Returns a descriptor; or -1, with
// *refusal set to the reason when the entry is there but is not the job's own (a link, not a
// regular file, another user's, writable by others than its owner), else with errno set.
// writable opens it for writing too.
int platform_open_own_file(const std::string& path, const char** refusal, bool writable = false);

// Creates or truncates a file, reusing an existing case variant of the name; a new file gets
// mode 0666 less the umask, as other tools create their outputs. Returns a descriptor, or -1
// with errno set.
int platform_create(const char* name);

// Creates a file private to the user (a merge work file, the selector's answer) afresh, mode
// 0600: a regular file of the user under the name (a stale one of an earlier run) is removed
// first, and the file is then made with O_EXCL and O_NOFOLLOW, so nothing is ever opened
// through a name someone else put there. Any other entry under the name (a symbolic link,
// another user's file, a FIFO, a directory) is refused with EEXIST. Returns a descriptor, or
// -1 with errno set.
int platform_create_private(const char* name);

// Reads up to count bytes, retrying short reads until count or end of file; returns the bytes
// read, or -1 on error (errno set; EIO when the read fault seam says so).
int64_t platform_read(int fd, void* buffer, int64_t count);

// As platform_read, from the given offset of the file and leaving the descriptor's offset as it
// was, so several threads may read parts of one file at once.
int64_t platform_read_at(int fd, void* buffer, int64_t count, int64_t offset);

// As platform_read, for the large reads of a load or a merge buffer: a regular file is read in
// pieces by the pool's threads at once (which also spreads the faulting-in of a fresh buffer
// over them) and the descriptor's offset is left after the bytes read. The bytes, the count returned and
// the fault seam's count of reads (this is one read) are those of platform_read.
int64_t platform_read_parallel(int fd, void* buffer, int64_t count);

// The descriptor's current offset, or -1 when it has none (a pipe, a terminal).
int64_t platform_position(int fd);

// Writes count bytes, retrying partial writes; returns the bytes written (short on error).
int64_t platform_write(int fd, const void* buffer, int64_t count);

int platform_close(int fd);

// The descriptors of standard input and standard output.
constexpr int kStandardInputDescriptor = 0;
constexpr int kStandardOutputDescriptor = 1;

// A second descriptor of the file open on fd, numbered high up, out of the way of the numbers
// the program's own files take (its messages name a file's channel); -1 with errno set.
int platform_high_duplicate(int fd);

// Gives the space of count bytes from offset of the regular file open on fd back to the file
// system, its size kept: the range reads as zeros after it, and its cached pages (dirty ones
// included, which are then never written) go at once. 0, or -1 with errno set.
int platform_give_back(int fd, int64_t offset, int64_t count);

// Flushes the data of the file open on fd to the disk. 0, or -1 with errno set.
int platform_flush_data(int fd);

// The device, inode and size of the file open on fd (false when it cannot be told), or of the
// file at path.
bool platform_file_identity(int fd, int64_t& device, int64_t& inode, int64_t& size);
bool platform_path_identity(const char* path, int64_t& device, int64_t& inode, int64_t& size);

// The path of the file open on fd (as /proc/self/fd shows it), relative to the working directory
// when it lies under it; "" when it cannot be told.
std::string platform_descriptor_path(int fd);

// The folder the file name lies in (mapped as by platform_create).
std::string platform_folder_of(const char* name);

// Flushes the entries of a folder to the disk: the names of files made in it. 0, or -1 with
// errno set.
int platform_flush_folder(const std::string& folder);

// Removes a file; a missing file is not an error. Returns 0 or -1 with errno set.
int platform_remove(const char* name);

// Size of a named file, or -1 when it cannot be found.
int64_t platform_file_size(const char* name);

// Size of a named regular file, or -1 when it cannot be found or is no regular file.
int64_t platform_regular_file_size(const char* name);

// Size of an open descriptor when it is a regular file, else -1.
int64_t platform_descriptor_size(int fd);

