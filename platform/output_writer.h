// The writer of files that take their name only when whole: a job's output, ordf32's -o file
// and the saved job (SORTPARM.DAT, db3parm.dat). One object holds an output from its open to
// its commit: where it goes, the temporary file it is written under, the flush behind the
// writes and the rename over its name. The callers write through its descriptor and word the
// failures: each program has its own messages.
#pragma once

#include <signal.h>

#include <climits>
#include <string>


// Where an output at a Linux path is written.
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
OutputTarget output_target(const std::string& path);

// Why an output could not be opened (or its stray temporary file removed).
struct OutputRefusal {
    int error = 0;        // the errno: EACCES for a link that may not be followed, EBUSY for a
                          // temporary file a running program is writing
    OutputTarget target;  // where the output was to go
    std::string temporary;             // its temporary file, when it replaces its target
    bool folder_not_writable = false;  // the target may be written, but not the folder the
                                       // temporary file goes in
};

class OutputWriter {
public:
    // Opens the output at path (a Linux path) for writing. A regular file (or a new one) is
    // written under its temporary name beside it, and the old file, if any, stands under its
    // name until commit(); a device or a FIFO is written in place, and a path leading to an
    // open descriptor of this process (/dev/stdout, /dev/fd/N) is written through that
    // descriptor as it stands (open_descriptor). A stray temporary file of an earlier run is removed
    // first. The temporary file is made afresh (O_EXCL, O_NOFOLLOW) with what an overwrite of
    // the target would leave: its permission bits and owner (its group where only that may be
    // set), and the refusal when the process may not write it; a new one gets mode 0666 less
    // the umask. Returns the writer, or null with *refusal set. to_disk false: the output is
    // not flushed to the disk behind its writes or at the commit, only renamed into place when
    // whole (a Linux tool's output: the system writes it out; a power failure may lose it).
    static OutputWriter* open(const std::string& path, OutputRefusal* refusal,
                              bool to_disk = true);

    // Writes to the open descriptor fd as it stands (standard output): through a second
    // descriptor of it, in place at its offset, never reopened by a name, so a file it is
    // redirected or appended to keeps the bytes before the offset. commit() closes the second
    // descriptor. Returns the writer, or null with errno set.
    static OutputWriter* open_descriptor(int fd);

    // Opens a file private to the user (mode 0600) to be written under temporary and renamed
    // over target: the saved job. A stale temporary of a killed run is removed first. Returns
    // the writer, or null with errno set.
    static OutputWriter* open_private(const std::string& target, const std::string& temporary);

    // The writer whose descriptor is fd, or null (a work file, a channel of another kind).
    static OutputWriter* of(int fd);

    // Removes the stray temporary file a killed run left for the output at path. 0 when there
    // is none (or the output is not replaced); -1 with *refusal set when it cannot go.
    static int remove_stray(const std::string& path, OutputRefusal* refusal);

    // Removes temporary, the temporary file of an earlier run, when it is a regular file that
    // no running program is writing. 0 when it is gone (or never was); -1 with errno EBUSY
    // when a running program holds it, or another errno when it is not a regular file or
    // cannot go.
    static int remove_stale_temporary(const std::string& temporary);

    // The temporary file an output at path is written under.
    static std::string temporary_path(const std::string& path);

    // Closes and removes every uncommitted file.
    static void discard_all();

    // Removes every uncommitted file as the program ends, on a fatal error or an interrupt.
    // Their descriptors are left to the end: a thread of the pool may still be writing or
    // flushing through one, and a number closed under it could name another file before the
    // end. Only calls that are safe in a signal handler.
    static void remove_all_at_end();

    int descriptor() const { return fd_; }

    // Starts writing what has been written so far to the disk without waiting for it, so that
    // the flush of commit() finds little left to do: a large output is then written to the
    // disk while it is produced rather than all at its end (platform/flush_behind.h). Nothing
    // for an output written in place.
    void start_writeback();

    // Puts the complete output in place: flushed to the disk, closed, renamed over its target
    // and the target's directory flushed, so that a crash leaves the old file or the whole new
    // one (an output written in place is closed). 0, or -1 with errno set; a replacing output
    // then stays uncommitted, and the end of the program removes it. The writer is done with
    // either way.
    int commit();

    OutputWriter() = default;
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

private:
    static OutputWriter* free_writer();
    static OutputWriter* create(const std::string& target, const std::string& temporary,
                                bool private_file);
    void discard();

    bool taken_ = false;                  // the writer holds an output
    volatile sig_atomic_t uncommitted_ = 0;  // 1 while temporary_ names a file to remove at
                                             // the end
    bool replaces_ = false;               // written under temporary_, renamed over target_
    int fd_ = -1;                         // the descriptor written
    bool flushed_behind_ = false;         // its writes are flushed behind them
    bool to_disk_ = true;                 // flushed to the disk before it takes its name
    char temporary_[PATH_MAX] = {};       // NUL-terminated, for the signal handler
    std::string target_;                  // the Linux path the output becomes
};

// Starts the flush behind the writes when fd is the descriptor of an output that replaces its
// target (see OutputWriter::start_writeback) or of a file tracked for it (a work file:
// track_flush_behind); nothing for any other channel.
void start_output_writeback(int fd);
