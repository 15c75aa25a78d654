// The one fatal path: one message and one exit code, whichever threads meet a fatal error.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/exit.h"

namespace {

TEST(ExitDeathTest, ThreadsFailingTogetherPrintOneMessage) {
    EXPECT_EXIT(
        {
            std::vector<std::thread> threads;
            for (int t = 0; t < 8; ++t)
                threads.emplace_back([t] { fatal(4, "stopped by thread %d\n", t); });
            for (std::thread& thread : threads) thread.join();
        },
        testing::ExitedWithCode(4), "^stopped by thread [0-7]\n$");
}

}  // namespace
