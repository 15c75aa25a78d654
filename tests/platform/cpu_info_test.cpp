// Tests of the CPU query and of ORDAX_THREADS.
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <string>

#include "platform/cpu_info.h"
#include "platform_test_support.h"
#include "tests/support/test_support.h"

namespace {

using platform_test::ScopedEnvironment;
using test_support::TempDir;

// Counts the CPUs in the calling process's own affinity mask, as pid 0 means the caller to
// sched_getaffinity. The tests measure against this count instead of a fixed number, so their
// results follow the machine and mask they run under.
int affinity_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    return CPU_COUNT(&set);
}

// Makes the parent directories first, so a test can name a file deep in the fake tree without
// building the tree itself.
void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    test_support::write_file(path.string(), text);
}

// Points the query at a fake cgroup tree for one test.
struct FakeCgroups {
    explicit FakeCgroups(const std::filesystem::path& root) : root(root) {}
    // Undoes the redirection even when a test returns early. The tests declare the TempDir before
    // this object, so the sources are reset before the directory is deleted.
    ~FakeCgroups() { set_cpu_query_sources(nullptr, nullptr); }
    void use(const std::string& self_cgroup) {
        write_file(root / "self", self_cgroup);
        set_cpu_query_sources((root / "self").c_str(), (root / "tree").c_str());
    }
    std::filesystem::path root;
};

TEST(CpuInfo, AffinityMaskWithoutQuota) {
    TempDir dir;
    FakeCgroups cgroups(dir.path());
    write_file(cgroups.root / "tree/cgroup.controllers", "cpu memory\n");
    // The format is quota, then period, in microseconds; the word max stands for no quota, which
    // leaves the affinity mask as the only limit.
    write_file(cgroups.root / "tree/job/cpu.max", "max 100000\n");
    cgroups.use("0::/job\n");
    EXPECT_EQ(available_cpus(), affinity_count());
}

TEST(CpuInfo, QuotasLowerTheCountRoundedUp) {
    const int cpus = affinity_count();
    struct Case {
        const char* leaf;    // cpu.max of the process's group, null for none
        const char* parent;  // cpu.max of its parent, null for none
        int expected;        // before the affinity mask's cap
    };
    // The count is quota divided by period, rounded up: 150000 / 100000 is 1.5 and gives 2. With
    // quotas on two levels the smaller wins, so a leaf of 4 under a parent of 2 gives 2. Text that
    // doesn't parse counts as no quota.
    const Case cases[] = {
        {"100000 100000", nullptr, 1},
        {"150000 100000", nullptr, 2},
        {"50000 100000", nullptr, 1},
        {"max 100000", "300000 100000", 3},
        {"400000 100000", "200000 100000", 2},
        {"garbage", nullptr, cpus},
    };
    for (const Case& c : cases) {
        TempDir dir;
        FakeCgroups cgroups(dir.path());
        write_file(cgroups.root / "tree/cgroup.controllers", "cpu\n");
        if (c.parent) write_file(cgroups.root / "tree/outer/cpu.max", c.parent);
        if (c.leaf) write_file(cgroups.root / "tree/outer/job/cpu.max", c.leaf);
        cgroups.use("0::/outer/job\n");
        // The mask caps the quota: where only 2 CPUs are available, the case of 3 must give 2.
        EXPECT_EQ(available_cpus(), std::min(c.expected, cpus)) << c.leaf;
    }
}

TEST(CpuInfo, CgroupV1Quota) {
    const int cpus = affinity_count();
    struct Case {
        const char* quota;
        const char* period;
        int expected;
    };
    // Version 1 keeps quota and period in separate files, and -1 means no limit. 250000 / 100000
    // is 2.5, rounded up to 3.
    const Case cases[] = {{"-1", "100000", cpus}, {"250000", "100000", 3}, {"100000", "100000", 1}};
    for (const Case& c : cases) {
        TempDir dir;
        FakeCgroups cgroups(dir.path());
        write_file(cgroups.root / "tree/cpu/cpu.cfs_quota_us", c.quota);
        write_file(cgroups.root / "tree/cpu/cpu.cfs_period_us", c.period);
        cgroups.use("4:cpu,cpuacct:/\n");
        EXPECT_EQ(available_cpus(), std::min(c.expected, cpus)) << c.quota;
    }
}

TEST(CpuInfo, ThreadsEntry) {
    const int cpus = available_cpus();
    struct Case {
        const char* value;  // ORDAX_THREADS, null for unset
        int expected;
    };
    // A valid value is taken even above the CPU count, with 1024 as the ceiling. Zero, negative
    // numbers and text with trailing letters such as 3x fall back to the count of CPUs.
    const Case cases[] = {
        {nullptr, cpus}, {"1", 1}, {"4", 4}, {"64", 64}, {"100000", 1024},
        {"0", cpus},     {"-3", cpus}, {"", cpus}, {"3x", cpus}, {"many", cpus},
    };
    for (const Case& c : cases) {
        ScopedEnvironment threads("ORDAX_THREADS", c.value);
        EXPECT_EQ(thread_count(), c.expected) << (c.value ? c.value : "unset");
    }
}

}  // namespace
