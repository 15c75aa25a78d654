// Free-space checks of ORDAXOS2's work and output drives, and its media prompts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// 1 when drive (an upper-case letter) has at least needed bytes free; otherwise prints the
// shortage messages on standard error (naming name when allocated > 0) and returns 0.
int check_drive_space(char drive, int64_t needed, int64_t allocated, const char* name);

// Returns once the output drive has room for needed bytes, asking on standard input for a disk
// or another drive letter; drive and the drive of name (a field of room bytes) hold the drive
// agreed. A file already named name counts as free space. hard_disk 0 asks to mount the disk
// first.
void prompt_output_disk(char& drive, int64_t needed, char* name, size_t room, int hard_disk);

// Returns once the work drive has room for needed bytes, asking on standard input for another
// drive letter (fixed disks) or a merge work disk (hard_disk 0); drive holds the drive agreed.
// The files named reused (names without a drive) on the drive checked are the ones the work
// will truncate: their size counts as free space, as an existing output file's does.
void prompt_work_disk(char& drive, int64_t needed, int hard_disk,
                      const std::vector<std::string>& reused = {});

// Moves name, a field of room bytes, to drive: its drive letter is replaced, or put in front
// of a name without one when it fits.
void set_file_name_drive(char* name, size_t room, char drive);

// The drive a file name lies on: its upper-cased drive letter, or the current drive.
char file_name_drive(const char* name);
