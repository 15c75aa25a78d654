// The CPU query: the affinity mask, then the cgroup cpu quota, then ORDAX_THREADS.
//
// A container may allow a process every CPU of the machine in its affinity mask and still hold
// it to a quota of CPU time (cgroup v2 cpu.max "quota period", v1 cpu.cfs_quota_us and
// cpu.cfs_period_us). Threads beyond the quota only queue, so the quota, rounded up, lowers the
// count. The lowest quota of the process's group and its ancestors counts.
#include "platform/cpu_info.h"

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string self_cgroup_path = "/proc/self/cgroup";
std::string cgroup_root = "/sys/fs/cgroup";

// More threads than this never help a sort and only cost memory for their stacks.
constexpr int kMaxThreads = 1024;

// available_cpus() as thread_count() last found it, 0 before: the query reads several files
// and every task handed to the pool asks for the count.
std::atomic<int> known_cpus{0};

// The count a job's scope sets, 0 for none.
std::atomic<int> job_threads{0};

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int affinity_cpus() {
    for (int cpus = 1024; cpus <= 1 << 16; cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) break;
        size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        int got = sched_getaffinity(0, size, set);
        int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (got == 0) return count > 0 ? count : 1;
        if (errno != EINVAL) break;  // EINVAL: the kernel's mask is larger than ours
    }
    return 1;
}

// CPUs a quota of quota per period allows, rounded up; 0 when there is no quota.
int quota_cpus(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    long long cpus = (quota + period - 1) / period;
    return cpus > kMaxThreads ? kMaxThreads : static_cast<int>(cpus);
}

int lower(int limit, int cpus) { return limit == 0 || (cpus != 0 && cpus < limit) ? cpus : limit; }

// The v2 limit along the group's path up to the root; 0 when none is set.
int cgroup_v2_cpus(std::string group) {
    int limit = 0;
    while (true) {
        std::string directory = cgroup_root + (group == "/" ? std::string() : group);
        std::istringstream max(read_text(directory + "/cpu.max"));
        std::string quota;
        long long period = 0;
        if (max >> quota >> period && quota != "max")
            limit = lower(limit, quota_cpus(std::strtoll(quota.c_str(), nullptr, 10), period));
        if (group == "/" || group.empty()) break;
        std::string::size_type slash = group.rfind('/');
        group = slash == 0 || slash == std::string::npos ? std::string("/") : group.substr(0, slash);
    }
    return limit;
}

// The v1 cpu controller's limit as mounted (a container's own group); 0 when none is set.
int cgroup_v1_cpus() {
    for (const char* controller : {"/cpu", "/cpu,cpuacct"}) {
        std::string directory = cgroup_root + controller;
        std::string quota = read_text(directory + "/cpu.cfs_quota_us");
        std::string period = read_text(directory + "/cpu.cfs_period_us");
        if (quota.empty() || period.empty()) continue;
        return quota_cpus(std::strtoll(quota.c_str(), nullptr, 10),
                          std::strtoll(period.c_str(), nullptr, 10));
    }
    return 0;
}

int cgroup_cpus() {
    std::istringstream lines(read_text(self_cgroup_path));
    std::string line;
    std::string group;
    while (std::getline(lines, line))
        if (line.compare(0, 3, "0::") == 0) group = line.substr(3);
    if (group.empty() || read_text(cgroup_root + "/cgroup.controllers").empty()) return cgroup_v1_cpus();
    return cgroup_v2_cpus(group);
}

}  // namespace

int available_cpus() {
    int cpus = affinity_cpus();
    int quota = cgroup_cpus();
    if (quota > 0 && quota < cpus) cpus = quota;
    return cpus > kMaxThreads ? kMaxThreads : cpus;
}

ThreadCountScope::ThreadCountScope(int threads) : previous_(job_threads.load()) {
    if (threads >= 1) job_threads.store(threads > kMaxThreads ? kMaxThreads : threads);
}

ThreadCountScope::~ThreadCountScope() { job_threads.store(previous_); }

int thread_count() {
    if (const int job = job_threads.load(std::memory_order_relaxed); job >= 1) return job;
    if (const char* text = std::getenv("ORDAX_THREADS")) {
        char* end = nullptr;
        errno = 0;
        long n = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && errno == 0 && n >= 1)
            return n > kMaxThreads ? kMaxThreads : static_cast<int>(n);
    }
    int cpus = known_cpus.load(std::memory_order_relaxed);
    if (cpus == 0) {
        cpus = available_cpus();
        known_cpus.store(cpus, std::memory_order_relaxed);
    }
    return cpus;
}

void set_cpu_query_sources(const char* self_cgroup, const char* cgroup_tree) {
    self_cgroup_path = self_cgroup != nullptr ? self_cgroup : "/proc/self/cgroup";
    cgroup_root = cgroup_tree != nullptr ? cgroup_tree : "/sys/fs/cgroup";
    known_cpus.store(0, std::memory_order_relaxed);
}
