// Sizing of the memory loads: the share of memory from -F and -U, and the shape of the loads.
#include <gtest/gtest.h>

#include <string>

#include "console/console_reporter.h"
#include "sortphase/load_sizing.h"

namespace {

TEST(LoadSizing, ShareOfMemoryFollowsTheFlags) {
    struct Case {
        int32_t use;        // -U, -1 when not given
        int32_t free;       // -F, -1 when not given
        int64_t available;  // bytes
        int32_t percent;    // share chosen
        int64_t bytes;      // share in bytes, -1 for a share in percent
        std::string message;
    };
    constexpr int64_t kLarge = 21LL * 1024 * 1024 * 1024;  // a machine with 21 GiB available
    const Case cases[] = {
        {-1, -1, 1000000, 36, -1, ""},
        {50, -1, 1000000, 50, -1, ""},
        {100, -1, 1000000, 100, -1, ""},
        {0, -1, 1000000, 0, -1, ""},
        {-5, -1, 1000000, 36, -1, ""},                    // below 0
        {200, -1, 100 * 1024, 99, -1,                      // more kilobytes than there are
         "200K bytes of memory is not available, using 99K.\n"},
        {101, -1, 101 * 1024, 100, 101 * 1024, ""},        // kilobytes that just fit
        {200, -1, 1000 * 1024, 20, 200 * 1024, ""},        // kilobytes that fit, to the byte
        {200000, -1, kLarge, 0, 200000 * 1024LL, ""},      // 200 MB of 21 GiB: under 1 %
        {50, 10, 1000000, 50, -1, ""},                    // -U wins over -F
        {200, 300, 1000 * 1024, 20, 200 * 1024, ""},
        {-1, 30, 1000000, 70, -1, ""},
        {-1, 100, 1000000, 0, -1, ""},
        {-1, -20, 1000000, 36, -1, ""},                   // 120 % is above 100
        {-1, 500, 400 * 1024, 36, -1, "Not enough memory to leave 500K free, using defaults.\n"},
        {-1, 500, 2000 * 1024, 75, 1500 * 1024, ""},
        {-1, 500, 500 * 1024, 0, 0, ""},                  // exactly what is to be left free
        {-1, 20000000, kLarge, 9, kLarge - 20000000 * 1024LL, ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const MemoryShare share =
            choose_memory_share(c.available, {c.free, c.use}, console_reporter());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(share.percent, c.percent) << "-U" << c.use << " -F" << c.free << " of " << c.available;
        EXPECT_EQ(share.bytes, c.bytes) << "-U" << c.use << " -F" << c.free << " of " << c.available;
        EXPECT_EQ(err, c.message) << "-U" << c.use << " -F" << c.free;
    }
}

// A share in kilobytes is used to the byte: two thirds of it for text, the whole of it in the
// memory line; a share in percent is counted as before.
TEST(LoadSizing, KilobytesAreUsedToTheByteOnALargeMachine) {
    struct Case {
        int32_t use;
        int32_t free;
        int64_t available;
        int64_t buffer_size;  // text of one load of lines whose input size is unknown
        int64_t used;         // the figure of the memory line
        int32_t percent;      // use_percent afterwards
    };
    constexpr int64_t kLarge = 22548578304;  // 21 GiB
    const Case cases[] = {
        {200000, -1, kLarge, 200000 * 1024LL * 2 / 3, 200000 * 1024LL, 0},
        {-1, 20000000, kLarge, (kLarge - 20000000 * 1024LL) * 2 / 3,
         kLarge - 20000000 * 1024LL, 9},
        {10, -1, kLarge, kLarge * 2 / 300 * 10, 10 * (kLarge / 100), 10},
        {-1, -1, kLarge, kLarge * 2 / 300 * 36, 36 * (kLarge / 100), 36},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const LoadPlan plan = plan_loads(c.available, -1, 0, {c.free, c.use}, console_reporter());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(plan.buffer_size * plan.buffer_count, c.buffer_size / 16 * 16)
            << "-U" << c.use << " -F" << c.free;
        EXPECT_EQ(err, std::to_string(c.available) + " bytes available for all tasks.  " +
                           std::to_string(c.used) + " bytes will be used by sort.\n")
            << "-U" << c.use << " -F" << c.free;
        EXPECT_EQ(plan.used_percent, c.percent) << "-U" << c.use << " -F" << c.free;
    }
}

// Available memory that gives the buffer size wanted after the share is applied, at -U100.
int64_t available_for(int64_t buffer_size) {
    return buffer_size * 3 / 2;
}

TEST(LoadSizing, LoadsAreShapedToTheInput) {
    constexpr int64_t kPointer = sizeof(char*);
    struct Case {
        const char* what;
        int64_t buffer_size;   // after the share is applied
        int64_t input_size;
        int16_t record_length;
        LoadPlan plan;
    };
    const Case cases[] = {
        // An input smaller than the share: one load just large enough.
        // Fixed records get one record more than the input holds, and an entry for each.
        {"small fixed", 400000, 12345, 100, {12345 + 100, 1, 12346 / 8 + 64}},
        {"small fixed, exact multiple", 400000, 12300, 100, {12300 + 100, 1, 12301 / 8 + 64}},
        {"small fixed, short records", 400000, 12000, 2, {12000 + 2, 1, 12000 / 2 + 5}},
        {"small lines", 400000, 399999, 0, {400000, 1, 400000 / 8 + 64}},
        // 1,000,000 bytes of 100-byte records at 400,000: the load of 600,000 bytes, cut to
        // whole records with a pointer each, lies between half the file and the file, so the
        // input is cut in two: half the records plus 5 per load.
        {"fixed cut in two", 400000, 1000000, 100, {500500, 1, 5005}},
        // At 750,000 the load holds all 10,000 records and 5 spare entries.
        {"fixed in one load", 750000, 1000000, 100, {1000500, 1, 10005}},
        // A larger fixed input: as many records as the grown share holds with their pointers.
        {"fixed many loads", 400000, 10000000, 100,
         {100 * (600000 / (100 + kPointer)), 1, 600000 / (100 + kPointer)}},
        // Lines: an input between 1.25 and 2 loads is cut in two, 16 buffers share a load.
        {"lines cut in two", 400000, 700000, 0, {(350000 + 1024) / 16, 16, (350000 + 1024) / 8}},
        {"lines many loads", 400000, 900000, 0, {400000 / 16, 16, 400000 / 8}},
        {"delimited many loads", 400000, 450000, -1, {400000 / 16, 16, 400000 / 8}},
        // A share too small to hold ordinary lines gets the smallest load.
        {"tiny share of lines", 1200, 900000, 0, {16 * 1024 / 16, 16, 16 * 1024 / 8}},
        // A share too small for fixed records still takes records in every load.
        {"tiny share of fixed", 1200, 900000, 100, {100 * 64, 1, 64}},
        // Size unknown (the user exit): sized as an input larger than the share.
        {"unknown size fixed", 400000, -1, 100,
         {100 * (600000 / (100 + kPointer)), 1, 600000 / (100 + kPointer)}},
        {"unknown size lines", 400000, -1, 0, {400000 / 16, 16, 400000 / 8}},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const LoadPlan plan = plan_loads(available_for(c.buffer_size), c.input_size,
                                         c.record_length, {-1, 100}, console_reporter());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(plan.buffer_size, c.plan.buffer_size) << c.what;
        EXPECT_EQ(plan.buffer_count, c.plan.buffer_count) << c.what;
        EXPECT_EQ(plan.planned_pointers, c.plan.planned_pointers) << c.what;
        const int64_t available = available_for(c.buffer_size);
        EXPECT_EQ(err, std::to_string(available) + " bytes available for all tasks.  " +
                           std::to_string(100 * (available / 100)) + " bytes will be used by sort.\n")
            << c.what;
    }
}

TEST(LoadSizing, NoMemoryFiguresKeepTheStartValues) {
    testing::internal::CaptureStderr();
    const LoadPlan plan = plan_loads(0, 1000, 0, {}, console_reporter());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(plan.buffer_size, 160000);
    EXPECT_EQ(plan.buffer_count, 16);
    EXPECT_EQ(plan.planned_pointers, 256003);
}

}  // namespace
