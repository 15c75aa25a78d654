// The memory query: total physical memory and the memory in use, from the kernel's figures.
//
// Total physical memory is MemTotal of /proc/meminfo and the memory in use ("resident") is
// MemTotal - MemAvailable, so that their difference is the memory the process may take. When
// the process's cgroup (v2) or one of its ancestors has a memory.max, the room left under it
// (memory.max - memory.current) lowers the available figure. ORDAX_TOTPHYSMEM and
// ORDAX_TOTRESMEM, in bytes, replace either figure, so a user or a test can act as on a
// smaller machine; a value that is not a plain decimal number makes the query fail.
#include "platform/memory_info.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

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

// The least room left under a memory.max of this process's cgroup or its ancestors; -1 when
// none is set.
int64_t cgroup_room() {
    std::istringstream lines(read_text("/proc/self/cgroup"));
    std::string line;
    std::string group;
    while (std::getline(lines, line)) {
        if (line.compare(0, 3, "0::") == 0) group = line.substr(3);
    }
    if (group.empty()) return -1;
    int64_t room = -1;
    while (true) {
        std::string directory = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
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
        std::string meminfo = read_text("/proc/meminfo");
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
    total_physical = physical;
    total_resident = resident;
    return true;
}
