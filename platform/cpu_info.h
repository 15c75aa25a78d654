// The CPU query: how many threads the sort and merge may run at once.
#pragma once

// CPUs this process may run on: its affinity mask, lowered to the cgroup cpu quota where one is
// set (rounded up, at least 1).
int available_cpus();

// Threads the programs use: ORDAX_THREADS=n (a decimal n >= 1) when it is set, otherwise
// available_cpus(), found once per process (and again after set_cpu_query_sources). The entry
// is read afresh at every call, so a test may change it.
int thread_count();

// While it lives, thread_count() is threads (when threads >= 1): the threads a job asks for.
// Threads of one job at a time: scopes do not nest across jobs running at once.
class ThreadCountScope {
public:
    explicit ThreadCountScope(int threads);
    ~ThreadCountScope();
    ThreadCountScope(const ThreadCountScope&) = delete;
    ThreadCountScope& operator=(const ThreadCountScope&) = delete;

private:
    int previous_;
};

// Test seam: read /proc/self/cgroup and the tree under /sys/fs/cgroup from these instead; a null
// argument puts the system's source back.
void set_cpu_query_sources(const char* self_cgroup, const char* cgroup_tree);
