// Files of the process's working directory (SORTPARM.DAT, db3parm.dat, filepick.$$$, the help
// file): found case-insensitively there, whatever the drive settings say.
#pragma once

#include <string>

// The path of an existing entry of the working directory matching name case-insensitively
// (the exact spelling first), or name itself when there is none.
std::string local_file_path(const char* name);

// Takes an exclusive lock on the working directory itself for the rest of the process: no
// file is made for it, and the kernel releases it when the process ends, however it ends.
// 0 when held; -1 with errno EWOULDBLOCK when another process holds it, or another errno when
// the directory cannot be locked.
int lock_working_directory();

// The same for another directory a job writes (a work drive's folder at path): held for the
// rest of the process. A directory this process holds already (the working directory, the
// other work drive's) counts as held. 0 when held; -1 with errno EWOULDBLOCK when another
// process holds it, or another errno when it cannot be opened or locked.
int lock_directory(const std::string& path);

// Open read-only / remove (missing is no error); descriptors or 0, else -1 with errno set.
// New ones are saved through OutputWriter::open_private.
int open_local_file(const char* name);

// Opens a file of the working directory that the job wrote for itself (SORTPARM.DAT,
// db3parm.dat, the selector's answer), as platform_open_own_file: a descriptor, or -1 with
// *refusal set when the file there is not the job's own, else with errno set.
int open_own_local_file(const char* name, const char** refusal);
int remove_local_file(const char* name);
