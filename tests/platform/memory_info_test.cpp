// Tests of the memory query and the entries that stand in for a smaller machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/memory_info.h"
#include "platform_test_support.h"

namespace {

using platform_test::ScopedEnvironment;

TEST(MemoryInfo, ReportsTheMachinesFigures) {
    ScopedEnvironment physical("ORDAX_TOTPHYSMEM", nullptr);
    ScopedEnvironment resident("ORDAX_TOTRESMEM", nullptr);
    int64_t total = 0;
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
        int64_t total = -7;
        int64_t used = -7;
        ASSERT_TRUE(query_memory(total, used));
        EXPECT_EQ(total, c.total >= 0 ? c.total : real_total);
        if (c.used >= 0) {
            EXPECT_EQ(used, c.used);
        } else {
            EXPECT_GE(used, 0);
            EXPECT_LT(used, real_total);
        }
    }
}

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

}  // namespace
