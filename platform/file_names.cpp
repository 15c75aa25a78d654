// OS/2 file names on Linux: drive letters, either slash, case-insensitive lookup.
//
// A name "L:rest" is taken from drive L's root when rest begins with a slash or backslash,
// otherwise from the drive's current directory; a name without a drive is on the current
// drive. Each drive's root and current directory is "/" and the process's working directory,
// unless ORDAX_DRIVE_<L> names a directory, which then serves as both.
//
// The path is then built one component at a time. A component that exists under its own
// spelling is taken as it is; otherwise the entries of the directory reached so far are
// searched with ASCII case ignored, and the first match in byte order is taken, so the same
// name always maps to the same file. A component that matches nothing keeps its spelling,
// which is how new files get the name the user gave. "." and ".." are not looked up. A
// user-exit name (beginning with ':') maps to the empty path, which no file call accepts.
#include "platform/file_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

char drive_letter(char drive) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
}

// The directory ORDAX_DRIVE_<L> names, without trailing slashes; empty when not set.
std::string configured_drive_directory(char drive) {
    char variable[] = "ORDAX_DRIVE_?";
    variable[sizeof variable - 2] = drive_letter(drive);
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') return std::string();
    std::string directory = value;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
}

bool equal_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

bool entry_exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// The entry of directory that matches component with case ignored (first in byte order), or
// the component itself when none does.
std::string find_entry(const std::string& directory, const std::string& component) {
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) return component;
    std::string best;
    bool found = false;
    while (const dirent* entry = readdir(listing)) {
        if (!equal_ignoring_case(entry->d_name, component.c_str())) continue;
        if (!found || std::strcmp(entry->d_name, best.c_str()) < 0) best = entry->d_name;
        found = true;
    }
    closedir(listing);
    return found ? best : component;
}

std::string join(const std::string& directory, const std::string& component) {
    if (directory.empty()) return component;
    if (directory.back() == '/') return directory + component;
    return directory + "/" + component;
}

}  // namespace

namespace {

// Set while a job of literal names runs.
bool literal_names = false;

}  // namespace

FileNameScope::FileNameScope(bool literal) : previous_(literal_names) {
    if (literal) literal_names = true;
}

FileNameScope::~FileNameScope() { literal_names = previous_; }

std::string drive_root(char drive) {
    std::string configured = configured_drive_directory(drive);
    return configured.empty() ? std::string("/") : configured;
}

std::string drive_current_directory(char drive) {
    std::string configured = configured_drive_directory(drive);
    if (!configured.empty()) return configured;
    char* working = getcwd(nullptr, 0);
    if (working == nullptr) return std::string(".");
    std::string directory = working;
    std::free(working);
    return directory;
}

std::string map_file_name(const char* name) {
    if (literal_names) return name != nullptr ? std::string(name) : std::string();
    // A user-exit name (":X") belongs to no drive: it maps to nothing, so no file is touched.
    if (name == nullptr || *name == '\0' || *name == ':') return std::string();
    char drive = kCurrentDrive;
    const char* rest = name;
    if (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
        drive = drive_letter(name[0]);
        rest = name + 2;
    }
    bool from_root = *rest == '/' || *rest == '\\';
    std::string path = from_root ? drive_root(drive) : drive_current_directory(drive);
    bool looking_up = true;  // false once a component is missing: nothing below it exists
    while (*rest != '\0') {
        while (*rest == '/' || *rest == '\\') ++rest;
        if (*rest == '\0') break;
        const char* end = rest;
        while (*end != '\0' && *end != '/' && *end != '\\') ++end;
        std::string component(rest, end);
        rest = end;
        std::string exact = join(path, component);
        if (!looking_up || component == "." || component == ".." || entry_exists(exact)) {
            path = exact;
            continue;
        }
        std::string found = find_entry(path, component);
        path = join(path, found);
        if (found == component) looking_up = false;
    }
    return path;
}

int64_t drive_free_space(char drive) {
    struct statvfs status;
    if (statvfs(drive_current_directory(drive).c_str(), &status) != 0) return 0;
    unsigned __int128 bytes =
        static_cast<unsigned __int128>(status.f_bavail) * static_cast<unsigned __int128>(status.f_frsize);
    constexpr unsigned __int128 kLargest = static_cast<unsigned __int128>(INT64_MAX);
    return bytes > kLargest ? INT64_MAX : static_cast<int64_t>(bytes);
}
