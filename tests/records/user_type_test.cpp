// A user's own field type X takes the place of the default at link time.
#include <gtest/gtest.h>

#include <cstring>

#include "records/field_comparators.h"
#include "records/key_compare.h"
#include "tests/records/key_setup.h"

// The user's type: records order by the length of the text in the field.
extern "C" int user_type_x(const char* first, const char* second, int length) {
    size_t a = strnlen(first, static_cast<size_t>(length));
    size_t b = strnlen(second, static_cast<size_t>(length));
    return a < b ? -1 : (a > b ? 1 : 0);
}

namespace {

TEST(UserType, TheUsersRoutineDecidesItsKeysAndTheOthersStillTie) {
    using namespace key_setup;
    const KeyFieldOrder& order = set_keys(0, {{'Y', 0, 10, kAscending}, {'X', 0, 10, kAscending}});
    EXPECT_EQ(order.comparator(1), &user_type_x);
    EXPECT_FALSE(order.thread_safe());
    char shorter[16] = "zz";
    char longer[16] = "aaaa";
    EXPECT_EQ(compare_records(shorter, 2, longer, 4), 1);
    EXPECT_EQ(compare_records(longer, 4, shorter, 2), -1);
    EXPECT_EQ(user_type_y(shorter, longer, 10), 0);
}

}  // namespace
