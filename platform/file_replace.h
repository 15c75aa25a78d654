// Files written under a temporary name and put in the place of their target in one rename.
#pragma once

#include <string>

// Where an output named name (mapped as by platform_create) is written.
// A symbolic link on the way is followed only where the kernel's protected_symlinks rule lets
// a plain open follow it: the link is the user's, or its folder is not both sticky and
// writable by others, or the folder's owner owns the link too. Another user's link planted in
// a shared folder (/tmp) is refused, so that nobody steers an output onto a file of theirs.
struct OutputTarget {
    std::string path;  // Linux path of the file the output becomes, symbolic links followed
    bool replace;      // a regular file or none: written beside it and renamed over it;
                       // false for a device, a FIFO or another special file, written in place
    bool refused;      // a link on the way may not be followed: nothing is to be written
};
OutputTarget platform_output_target(const char* name);

// Creates temporary (which must not exist yet) for writing, to replace target later. A private
// file (work and parameter files) gets mode 0600. Another one gets what a create of target
// would give: for an existing target its permission bits and owner (its group where only that
// may be set), and the refusal when the process may not write it; else mode 0666 less the
// umask. The file stays uncommitted until platform_commit_replacement: an end of the program
// before that (end_program, an interrupt) removes it. Returns a descriptor, or -1 with errno.
int platform_create_replacement(const std::string& temporary, const std::string& target,
                                bool private_file);

// Flushes the file on fd to the disk, closes it, renames it over target and flushes target's
// directory, so that a crash leaves the old file or the whole new one. 0, or -1 with errno set
// (the file then stays uncommitted).
int platform_commit_replacement(int fd, const std::string& target);

// When fd is an uncommitted file, starts writing its dirty pages to the disk without waiting
// for them, so that the flush of platform_commit_replacement finds little left to do: a large
// output is then written to the disk while it is produced rather than all at its end. With
// more than one thread a pool thread flushes the file (one flush at a time; a call while one
// runs does nothing) through a second descriptor of its own, so that the descriptor the
// commit flushes still reports any error of those writes; with one thread, or where the file
// cannot be opened again, the kernel is only asked to start writing.
void platform_start_replacement_writeback(int fd);

// Closes and removes every uncommitted file. Only calls that are safe in a signal handler.
void platform_discard_replacements();

// Removes every uncommitted file as the program ends, on a fatal error or an interrupt. Their
// descriptors are left to the end: a thread of the pool may still be writing or flushing
// through one, and a number closed under it could name another file before the end. Only calls
// that are safe in a signal handler.
void platform_remove_replacements_at_end();

// Removes path, the temporary file of an earlier run, when it is a regular file that no
// running program is writing. 0 when it is gone (or never was); -1 with errno EBUSY when a
// running program holds it, or another errno when it is not a regular file or cannot go.
int platform_remove_stale_replacement(const std::string& path);
