// The memory query: total physical memory and the memory in use, from the kernel's figures.
//
// Total physical memory is MemTotal of /proc/meminfo and the memory in use ("resident") is
// MemTotal - MemAvailable, so that their difference is the memory the process may take. When
// the process's cgroup (v2) or one of its ancestors has a memory.max, the room left under it
// (memory.max - memory.current) lowers the available figure; on a machine with the older
// cgroup v1 tree, the memory controller's own limit (as mounted, which in a container is the
// container's group) does the same, and so do the process's own limits of its address space
// and data (ulimit -v, -d), less what it uses already. ORDAX_TOTPHYSMEM and
// ORDAX_TOTRESMEM, in bytes, replace either figure, so a user or a test can act as on a
// smaller machine; a value that is not a plain decimal number makes the query fail.
#include "platform/memory_info.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Where the kernel's figures are read; tests point these at files of their own.
std::string meminfo_path = "/proc/meminfo";
std::string self_cgroup_path = "/proc/self/cgroup";
std::string cgroup_root = "/sys/fs/cgroup";

// The process's own sizes, in pages.
constexpr const char* kStatmPath = "/proc/self/statm";

// Figures above 2^56 bytes (64 PiB) are taken as 2^56: the sizing multiplies a share by 100.
constexpr int64_t kLargestFigure = int64_t{1} << 56;

// cgroup v1 reports "no limit" as a huge number near 2^63; anything above 2^62 is none.
constexpr int64_t kNoV1Limit = int64_t{1} << 62;

// A field of /proc/meminfo in bytes, or -1.
int64_t meminfo_field(const std::string& text, const char* field) {
    std::istringstream lines(text);
    std::string line;
    std::string prefix = std::string(field) + ":";
    while (std::getline(lines, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        return std::strtoll(line.c_str() + prefix.size(), nullptr, 10) * 1024;
    }
    return -1;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A number file of the cgroup tree, or -1 when it is missing or reads "max".
int64_t cgroup_number(const std::string& path) {
    std::string text = read_text(path);
    if (text.empty() || text.compare(0, 3, "max") == 0) return -1;
    return std::strtoll(text.c_str(), nullptr, 10);
}

// Room left under the v1 memory controller's limit; -1 when there is none.
int64_t cgroup_v1_room() {
    std::string directory = cgroup_root + "/memory";
    int64_t limit = cgroup_number(directory + "/memory.limit_in_bytes");
    if (limit < 0 || limit >= kNoV1Limit) return -1;
    int64_t usage = cgroup_number(directory + "/memory.usage_in_bytes");
    if (usage < 0) return limit;
    return usage < limit ? limit - usage : 0;
}

// The least room left under a memory.max of this process's cgroup or its ancestors; -1 when
// none is set.
int64_t cgroup_room() {
    std::istringstream lines(read_text(self_cgroup_path));
    std::string line;
    std::string group;
    while (std::getline(lines, line)) {
        if (line.compare(0, 3, "0::") == 0) group = line.substr(3);
    }
    if (group.empty() || read_text(cgroup_root + "/cgroup.controllers").empty()) return cgroup_v1_room();
    int64_t room = -1;
    while (true) {
        std::string directory = cgroup_root + (group == "/" ? std::string() : group);
        int64_t limit = cgroup_number(directory + "/memory.max");
        if (limit >= 0) {
            int64_t current = cgroup_number(directory + "/memory.current");
            int64_t left = current >= 0 && current < limit ? limit - current : 0;
            if (current < 0) left = limit;
            if (room < 0 || left < room) room = left;
        }
        if (group == "/" || group.empty()) break;
        std::string::size_type slash = group.rfind('/');
        group = slash == 0 || slash == std::string::npos ? std::string("/") : group.substr(0, slash);
    }
    return room;
}

// Reads an override in bytes: true with value set when the entry is present and valid,
// false with ok cleared when it is present and not a number.
bool override_value(const char* variable, int64_t& value, bool& ok) {
    const char* text = std::getenv(variable);
    if (text == nullptr) return false;
    char* end = nullptr;
    errno = 0;
    long long parsed = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || parsed < 0 || errno != 0) {
        ok = false;
        return false;
    }
    value = parsed;
    return true;
}

// The room left under the process's address-space and data limits (RLIMIT_AS, RLIMIT_DATA)
// beyond what it already uses (/proc/self/statm: its whole size, and its data); -1 when no
// limit is set.
int64_t process_limit_room() {
    int64_t room = -1;
    std::istringstream statm(read_text(kStatmPath));
    int64_t size_pages = 0, resident_pages = 0, shared_pages = 0, text_pages = 0, library_pages = 0,
            data_pages = 0;
    statm >> size_pages >> resident_pages >> shared_pages >> text_pages >> library_pages >> data_pages;
    const int64_t page = sysconf(_SC_PAGESIZE);
    const struct {
        int resource;
        int64_t used;
    } limits[] = {{RLIMIT_AS, size_pages * page}, {RLIMIT_DATA, data_pages * page}};
    for (const auto& limit : limits) {
        struct rlimit value;
        if (getrlimit(limit.resource, &value) != 0 || value.rlim_cur == RLIM_INFINITY) continue;
        const int64_t cap = value.rlim_cur > static_cast<rlim_t>(kLargestFigure)
                                ? kLargestFigure
                                : static_cast<int64_t>(value.rlim_cur);
        const int64_t left = cap > limit.used ? cap - limit.used : 0;
        if (room < 0 || left < room) room = left;
    }
    return room;
}

}  // namespace

bool query_memory(int64_t& total_physical, int64_t& total_resident) {
    bool ok = true;
    int64_t physical = 0;
    int64_t resident = 0;
    bool physical_given = override_value("ORDAX_TOTPHYSMEM", physical, ok);
    bool resident_given = override_value("ORDAX_TOTRESMEM", resident, ok);
    if (!ok) {
        errno = EINVAL;
        return false;
    }
    if (!physical_given || !resident_given) {
        std::string meminfo = read_text(meminfo_path);
        int64_t total = meminfo_field(meminfo, "MemTotal");
        int64_t available = meminfo_field(meminfo, "MemAvailable");
        if (total <= 0 || available < 0) {
            errno = ENOENT;
            return false;
        }
        int64_t room = cgroup_room();
        if (room >= 0 && room < available) available = room;
        if (available > total) available = total;
        if (!physical_given) physical = total;
        if (!resident_given) resident = total - available;
    }
    // The process's own limits (ulimit -v, -d) bound what it can take as a cgroup does.
    const int64_t limit_room = process_limit_room();
    if (limit_room >= 0 && physical - resident > limit_room) resident = physical - limit_room;
    // No machine holds more; the sizing's arithmetic stays within 64 bits below it.
    total_physical = std::min(physical, kLargestFigure);
    total_resident = std::min(resident, total_physical);
    return true;
}

void set_memory_query_sources(const char* meminfo, const char* self_cgroup, const char* cgroup_tree) {
    meminfo_path = meminfo != nullptr ? meminfo : "/proc/meminfo";
    self_cgroup_path = self_cgroup != nullptr ? self_cgroup : "/proc/self/cgroup";
    cgroup_root = cgroup_tree != nullptr ? cgroup_tree : "/sys/fs/cgroup";
}
