// Tests of the memory query and the entries that stand in for a smaller machine.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/memory_info.h"
#include "platform_test_support.h"
#include "tests/support/test_support.h"

namespace {

using platform_test::ScopedEnvironment;

// Checks query_memory against the real machine, against two environment entries that replace its
// figures, and against made-up source files. The first argument receives the total and the second
// the part in use, so total minus used is what is still available. ScopedEnvironment objects set
// or remove the entries and undo that at the end of their scope, so values from outside do not
// leak into a test. The MemoryLimits fixture writes a small meminfo and cgroup tree into a
// temporary directory and points the query at them through set_memory_query_sources.
TEST(MemoryInfo, ReportsTheMachinesFigures) {
    ScopedEnvironment physical("ORDAX_TOTPHYSMEM", nullptr);
    ScopedEnvironment resident("ORDAX_TOTRESMEM", nullptr);
    int64_t total = 0;
    // Starts below zero so that a query which succeeds without storing the figure fails the range
    // check.
    int64_t used = -1;
    ASSERT_TRUE(query_memory(total, used));
    int64_t pages = sysconf(_SC_PHYS_PAGES);
    int64_t page_size = sysconf(_SC_PAGESIZE);
    // MemTotal is in kB; the kernel's page count gives the same total.
    EXPECT_LE(std::llabs(total - pages * page_size), 1024);
    EXPECT_GE(used, 0);
    EXPECT_LT(used, total);
}

TEST(MemoryInfo, EnvironmentEntriesReplaceEachFigure) {
    int64_t real_total = 0;
    int64_t real_used = 0;
    {
        // Both entries are removed while the real figures are read; one set outside the test would
        // otherwise pass for the machine's own. The block ends before the cases set theirs.
        ScopedEnvironment physical("ORDAX_TOTPHYSMEM", nullptr);
        ScopedEnvironment resident("ORDAX_TOTRESMEM", nullptr);
        ASSERT_TRUE(query_memory(real_total, real_used));
    }
    struct Case {
        const char* physical;  // ORDAX_TOTPHYSMEM, null for unset
        const char* resident;  // ORDAX_TOTRESMEM, null for unset
        int64_t total;         // expected total, -1 for the machine's
        int64_t used;          // expected resident, -1 for the machine's (not compared exactly)
    };
    // The last two rows set one entry each: the figure without an entry must still come from the
    // machine. "0" counts as a number and is taken as it stands.
    const Case cases[] = {
        {"4000000", "1000000", 4000000, 1000000},
        {"68719476736", "17179869184", 68719476736LL, 17179869184LL},
        {"0", "0", 0, 0},
        {nullptr, "123456", -1, 123456},
        {"5000000", nullptr, 5000000, -1},
    };
    for (const Case& c : cases) {
        ScopedEnvironment physical("ORDAX_TOTPHYSMEM", c.physical);
        ScopedEnvironment resident("ORDAX_TOTRESMEM", c.resident);
        // No row expects -7, so an output left untouched is noticed even where 0 is the right
        // answer.
        int64_t total = -7;
        int64_t used = -7;
        ASSERT_TRUE(query_memory(total, used));
        EXPECT_EQ(total, c.total >= 0 ? c.total : real_total);
        if (c.used >= 0) {
            EXPECT_EQ(used, c.used);
        } else {
            // Memory in use changes between two queries, so only its range can be checked.
            EXPECT_GE(used, 0);
            EXPECT_LT(used, real_total);
        }
    }
}

// A figure beyond any machine (a 64-bit maximum given as the machine's memory) is held at 2^56,
// so the sizing that multiplies shares of it stays within 64 bits.
TEST(MemoryInfo, FiguresBeyondAnyMachineAreHeld) {
    ScopedEnvironment physical("ORDAX_TOTPHYSMEM", "9223372036854775807");
    ScopedEnvironment resident("ORDAX_TOTRESMEM", "9223372036854775807");
    int64_t total = 0;
    int64_t used = 0;
    ASSERT_TRUE(query_memory(total, used));
    EXPECT_EQ(total, int64_t{1} << 56);
    EXPECT_EQ(used, total);
}

// In a child: sets a limit of resource at what the process uses now and 200 MB more, and ends
// with 0 when the query then reports 150-200 MB available.
[[noreturn]] void query_under_limit(int resource) {
    setenv("ORDAX_TOTPHYSMEM", "1000000000000", 1);
    setenv("ORDAX_TOTRESMEM", "0", 1);
    std::ifstream statm("/proc/self/statm");
    int64_t pages[6] = {};
    for (int64_t& field : pages) statm >> field;
    const int64_t used = (resource == RLIMIT_AS ? pages[0] : pages[5]) * sysconf(_SC_PAGESIZE);
    struct rlimit limit;
    getrlimit(resource, &limit);
    limit.rlim_cur = static_cast<rlim_t>(used + 200000000);
    if (setrlimit(resource, &limit) != 0) _exit(3);
    int64_t total = 0;
    int64_t resident = 0;
    if (!query_memory(total, resident)) _exit(2);
    const int64_t available = total - resident;
    _exit(available > 150000000 && available <= 200000000 ? 0 : 1);
}

// The process's own limits (ulimit -v, ulimit -d) lower the available memory to the room left
// under them, as a cgroup's limit does: a 1 GB limit once planned loads of 7.4 GB.
TEST(MemoryInfoDeathTest, ProcessLimitsLowerTheAvailableMemory) {
    EXPECT_EXIT(query_under_limit(RLIMIT_AS), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(query_under_limit(RLIMIT_DATA), testing::ExitedWithCode(0), "");
}

// The resident entry is valid throughout, so the failure must come from the other one. An empty
// entry is refused as well, unlike one that is not set.
TEST(MemoryInfo, AnEntryThatIsNoNumberMakesTheQueryFail) {
    const char* values[] = {"12abc", "", "-5", "lots"};
    for (const char* value : values) {
        ScopedEnvironment physical("ORDAX_TOTPHYSMEM", value);
        ScopedEnvironment resident("ORDAX_TOTRESMEM", "1000");
        int64_t total = 0;
        int64_t used = 0;
        EXPECT_FALSE(query_memory(total, used)) << '"' << value << '"';
    }
}

// A made-up machine: /proc/meminfo, the process's cgroup line and a cgroup tree.
class MemoryLimits : public ::testing::Test {
protected:
    // With these figures 400000 kB are in use when no cgroup limit applies. MemFree is far below
    // MemAvailable, so a query that took the wrong one would miss the expected values.
    void SetUp() override {
        test_support::write_file(dir_.file("meminfo"),
                                 "MemTotal:        1000000 kB\nMemFree:   10 kB\nMemAvailable:     600000 kB\n");
        std::filesystem::create_directories(dir_.file("tree/jobs/sort"));
        std::filesystem::create_directories(dir_.file("tree/memory"));
    }
    void TearDown() override { set_memory_query_sources(nullptr, nullptr, nullptr); }

    void write(const std::string& name, const std::string& text) { test_support::write_file(dir_.file(name), text); }

    // ASSERT_TRUE leaves only this helper. After a failed query the calling test goes on with the
    // values it passed in, and the failure stays recorded.
    void query(int64_t& total, int64_t& used) {
        set_memory_query_sources(dir_.file("meminfo").c_str(), dir_.file("self_cgroup").c_str(),
                                 dir_.file("tree").c_str());
        ASSERT_TRUE(query_memory(total, used));
    }

    test_support::TempDir dir_;
    // As members, both guards are in place before SetUp and until after TearDown, so no entry can
    // replace the made-up figures.
    ScopedEnvironment physical_{"ORDAX_TOTPHYSMEM", nullptr};
    ScopedEnvironment resident_{"ORDAX_TOTRESMEM", nullptr};
};

TEST_F(MemoryLimits, CgroupLimitsLowerTheAvailableMemory) {
    constexpr int64_t kKb = 1024;
    struct Case {
        const char* sort_max;     // memory.max of the process's group, null for none
        const char* sort_current;
        const char* jobs_max;     // memory.max of its parent
        const char* jobs_current;
        int64_t available;        // expected total - resident
    };
    // The smallest of MemAvailable and each group's limit less its usage counts. Fifth row:
    // 300000000 - 100000000 = 200000000 for the group, 220000000 - 100000000 = 120000000 for its
    // parent, so 120000000. Usage above the limit gives 0, not a negative figure.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, 600000 * kKb},
        {"max\n", "5000\n", "max\n", "9000\n", 600000 * kKb},
        {"300000000\n", "100000000\n", "max\n", "100000000\n", 200000000},
        {"max\n", "100000000\n", "250000000\n", "200000000\n", 50000000},
        {"300000000\n", "100000000\n", "220000000\n", "100000000\n", 120000000},
        {"100000000\n", "150000000\n", "max\n", "0\n", 0},
        {"900000000000\n", "1\n", "max\n", "0\n", 600000 * kKb},
    };
    write("self_cgroup", "12:memory:/elsewhere\n0::/jobs/sort\n");
    write("tree/cgroup.controllers", "cpu memory pids\n");
    for (const Case& c : cases) {
        // A null field writes no file, so files of an earlier case must go first or their limits
        // would still count. Removing a file that does not exist is no error.
        for (const char* name : {"tree/jobs/sort/memory.max", "tree/jobs/sort/memory.current", "tree/jobs/memory.max", "tree/jobs/memory.current"})
            std::filesystem::remove(dir_.file(name));
        if (c.sort_max) write("tree/jobs/sort/memory.max", c.sort_max);
        if (c.sort_current) write("tree/jobs/sort/memory.current", c.sort_current);
        if (c.jobs_max) write("tree/jobs/memory.max", c.jobs_max);
        if (c.jobs_current) write("tree/jobs/memory.current", c.jobs_current);
        int64_t total = 0, used = 0;
        query(total, used);
        EXPECT_EQ(total, 1000000 * kKb);
        EXPECT_EQ(total - used, c.available) << (c.sort_max ? c.sort_max : "no limit");
    }
}

TEST_F(MemoryLimits, OlderCgroupTreeLimitCounts) {
    write("self_cgroup", "4:memory:/somewhere\n0::/\n");
    struct Case {
        const char* limit;
        const char* usage;
        int64_t available;
    };
    // A limit far above the machine's memory leaves MemAvailable as the answer; the second row
    // gives 400000000 - 150000000 = 250000000.
    const Case cases[] = {
        {"9223372036854771712\n", "1000\n", 600000 * 1024},
        {"400000000\n", "150000000\n", 250000000},
    };
    for (const Case& c : cases) {
        write("tree/memory/memory.limit_in_bytes", c.limit);
        write("tree/memory/memory.usage_in_bytes", c.usage);
        int64_t total = 0, used = 0;
        query(total, used);
        EXPECT_EQ(total - used, c.available) << c.limit;
    }
}

TEST_F(MemoryLimits, MissingFiguresMakeTheQueryFail) {
    test_support::write_file(dir_.file("meminfo"), "MemFree: 10 kB\n");
    // Sets the sources directly because query() asserts success, while this meminfo lacks both
    // MemTotal and MemAvailable.
    set_memory_query_sources(dir_.file("meminfo").c_str(), dir_.file("self_cgroup").c_str(), dir_.file("tree").c_str());
    int64_t total = 0, used = 0;
    EXPECT_FALSE(query_memory(total, used));
}

}  // namespace
