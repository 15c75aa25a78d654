// The file-name step of the dialog: the external file selector for '?', upper case, the drive.
#pragma once

// Name of the work file the selector writes its answer into, in the working directory.
constexpr const char* kSelectorWorkFile = "filepick.$$$";

// Rewrites a 256-byte name field in place: a name beginning with '?' is replaced by the file
// the selector returns; then the name is upper-cased and, without a drive, gets the current
// drive letter and ':' in front. Ends the run when the selector gives no usable answer.
void resolve_file_name(char* name);
