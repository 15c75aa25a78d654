// Free-space checks of work and output drives, the media prompts, and the final-pass decision.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 1 when drive (an upper-case letter) has at least needed bytes free; otherwise prints the
// shortage messages on standard error (naming name when allocated > 0) and returns 0.
int check_drive_space(char drive, int64_t needed, int64_t allocated, const char* name);

// Returns once the output drive has room for needed bytes, asking on standard input for a disk
// or another drive letter; drive and the first character of name hold the drive agreed.
// A file already named name counts as free space. hard_disk 0 asks to mount the disk first.
void prompt_output_disk(char& drive, int64_t needed, char* name, int hard_disk);

// Returns once the work drive has room for needed bytes, asking on standard input for another
// drive letter (fixed disks) or a merge work disk (hard_disk 0); drive holds the drive agreed.
// The files named reused (names without a drive) on the drive checked are the ones the work
// will truncate: their size counts as free space, as an existing output file's does.
void prompt_work_disk(char& drive, int64_t needed, int hard_disk,
                      const std::vector<std::string>& reused = {});

// Called by the merge planner once per pass: 1 when a pass over strings strings with the given
// merge order, writing to drive, can be the final one. Then the work name slot output_base
// holds the output file name and output_name's first character the drive agreed; otherwise 0
// and nothing is changed.
int place_final_output(int strings, char drive, int merge_order, int output_base);

// The drive a file name lies on: its upper-cased drive letter, or the current drive.
char file_name_drive(const char* name);

// Bytes the output of the job will take: the bytes read, or, when the saved 32-bit counter is
// clamped, the input file's size, which bounds it.
int64_t job_output_bytes();
