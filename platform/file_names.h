// OS/2 file names on Linux: drive letters, either slash, case-insensitive lookup.
#pragma once

#include <cstdint>
#include <string>

// The logged (current, default) drive.
constexpr char kCurrentDrive = 'C';

// The Linux root and current directory of a drive (ORDAX_DRIVE_<L> sets both).
std::string drive_root(char drive);
std::string drive_current_directory(char drive);

// Maps "L:rest", "rest" (current drive) to a Linux path. Each existing component is found
// exactly first, then case-insensitively; missing components keep their spelling as given.
// A user-exit name (beginning with ':') maps to "", so opening or creating it fails.
std::string map_file_name(const char* name);

// While it lives with literal true, every name is a Linux path taken as it stands: map_file_name
// returns it unchanged (no drive, no case-blind lookup, no backslash as a separator). The names
// of one job at a time.
class FileNameScope {
public:
    explicit FileNameScope(bool literal);
    ~FileNameScope();
    FileNameScope(const FileNameScope&) = delete;
    FileNameScope& operator=(const FileNameScope&) = delete;

private:
    bool previous_;
};

// Free bytes on a drive (statvfs of its current directory); 0 when that directory is missing.
int64_t drive_free_space(char drive);
