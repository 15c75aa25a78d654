// Tests of the thread pool: every index and task runs once, groups nest, one thread is inline,
// a forked child has a pool of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <new>
#include <stdexcept>

#include "platform/fault_seams.h"
#include "platform/thread_pool.h"
#include "platform_test_support.h"

// A sanitizer build cannot fork from a busy process: ThreadSanitizer lets no forked child start
// threads, and AddressSanitizer's allocator may be locked by another thread at the fork, so the
// child waits for it forever.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define ORDAX_UNDER_SANITIZER
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__) || defined(ORDAX_UNDER_SANITIZER)
constexpr bool kForkFromABusyProcessWorks = false;
#else
constexpr bool kForkFromABusyProcessWorks = true;
#endif

namespace {

using platform_test::ScopedEnvironment;

TEST(ThreadPool, ParallelForRunsEveryIndexOnce) {
    for (const char* threads : {"1", "3", "8"}) {
        ScopedEnvironment entry("ORDAX_THREADS", threads);
        for (int64_t count : {0, 1, 2, 7, 1000, 100000}) {
            std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
            parallel_for(count, [&](int64_t i) { seen[static_cast<size_t>(i)].fetch_add(1); });
            for (int64_t i = 0; i < count; ++i)
                ASSERT_EQ(seen[static_cast<size_t>(i)].load(), 1) << threads << " threads, " << i;
        }
    }
}

TEST(ThreadPool, OneThreadRunsInProgramOrderOnTheCaller) {
    ScopedEnvironment entry("ORDAX_THREADS", "1");
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> order;
    parallel_for(5, [&](int64_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        order.push_back(static_cast<int>(i));
    });
    TaskGroup group;
    group.run([&] {
        order.push_back(10);
        group.run([&] { order.push_back(11); });
        order.push_back(12);
    });
    group.run([&] { order.push_back(13); });
    group.wait();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 10, 11, 12, 13}));
}

// A binary tree of tasks, each adding its two children to the group, as a recursive sort does.
void spawn_tree(TaskGroup& group, std::atomic<int64_t>& visited, int depth) {
    visited.fetch_add(1);
    if (depth == 0) return;
    group.run([&group, &visited, depth] { spawn_tree(group, visited, depth - 1); });
    group.run([&group, &visited, depth] { spawn_tree(group, visited, depth - 1); });
}

TEST(ThreadPool, TasksAddTasksToTheirGroup) {
    for (const char* threads : {"1", "4", "15"}) {
        ScopedEnvironment entry("ORDAX_THREADS", threads);
        std::atomic<int64_t> visited{0};
        TaskGroup group;
        spawn_tree(group, visited, 12);
        group.wait();
        EXPECT_EQ(visited.load(), (1 << 13) - 1) << threads;
        EXPECT_FALSE(group.busy());
    }
}

TEST(ThreadPool, ATaskMayWaitForAGroupOfItsOwn) {
    ScopedEnvironment entry("ORDAX_THREADS", "3");
    std::atomic<int> inner_done{0};
    TaskGroup outer;
    for (int t = 0; t < 6; ++t)
        outer.run([&] {
            TaskGroup inner;
            for (int u = 0; u < 6; ++u) inner.run([&] { inner_done.fetch_add(1); });
            inner.wait();
        });
    outer.wait();
    EXPECT_EQ(inner_done.load(), 36);
}

// Four tasks that each wait until all four have started can only finish if they run at once.
TEST(ThreadPool, TasksRunAtTheSameTime) {
    ScopedEnvironment entry("ORDAX_THREADS", "4");
    std::mutex mutex;
    std::condition_variable all_started;
    int started = 0;
    std::atomic<int> met{0};
    parallel_for(4, [&](int64_t) {
        std::unique_lock<std::mutex> lock(mutex);
        ++started;
        all_started.notify_all();
        if (all_started.wait_for(lock, std::chrono::seconds(20), [&] { return started == 4; }))
            met.fetch_add(1);
    });
    EXPECT_EQ(met.load(), 4);
}

// A caller waiting for its group runs that group's queued tasks itself, and no other group's:
// with every worker busy, a queued write of another group must wait for a worker rather than
// hold up the caller's own next step.
TEST(ThreadPool, AWaitRunsOnlyItsOwnGroupsTasks) {
    ScopedEnvironment entry("ORDAX_THREADS", "8");
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> release{false};
    std::atomic<int> started{0};
    // More blockers than workers: every worker holds one, the rest stay queued.
    TaskGroup busy;
    for (int t = 0; t < 64; ++t)
        busy.run([&] {
            started.fetch_add(1);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!release.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    // Every worker of the pool (earlier tests may have asked for more than 8 threads) holds a
    // blocker once as many have started as there are workers.
    const int workers = pool_workers();
    ASSERT_GE(workers, 7);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (started.load() < std::min(workers, 64) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int blocked = started.load();
    ASSERT_EQ(blocked, std::min(workers, 64));
    std::atomic<bool> other_ran{false};
    TaskGroup other;
    other.run([&] { other_ran.store(true); });
    std::thread::id ran_on;
    TaskGroup own;
    own.run([&] { ran_on = std::this_thread::get_id(); });
    own.wait();
    EXPECT_EQ(ran_on, caller);
    EXPECT_FALSE(other_ran.load());
    EXPECT_EQ(started.load(), blocked) << "the caller took up a blocker of another group";
    release.store(true);
    busy.wait();
    other.wait();
    EXPECT_TRUE(other_ran.load());
}

// A child forked from a busy pool has none of its workers, and may be forked while one of them
// holds the pool's lock or is halfway through a wake-up: the child must run a pool of its own.
TEST(ThreadPool, AForkedChildRunsTasksOfItsOwn) {
    if (!kForkFromABusyProcessWorks) GTEST_SKIP() << "a sanitizer cannot fork from a busy process";
    ScopedEnvironment entry("ORDAX_THREADS", "4");
    std::atomic<bool> stop{false};
    std::atomic<int64_t> parent_tasks{0};
    std::thread busy([&] {
        while (!stop.load()) parallel_for(64, [&](int64_t) { parent_tasks.fetch_add(1); });
    });
    int hung = 0;
    for (int child_number = 0; child_number < 100 && hung == 0; ++child_number) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A child waiting for the parent's workers or lock ends here, whatever signals
            // the fork left blocked.
            sigset_t alarm_only;
            sigemptyset(&alarm_only);
            sigaddset(&alarm_only, SIGALRM);
            sigprocmask(SIG_UNBLOCK, &alarm_only, nullptr);
            alarm(5);
            std::atomic<int> seen{0};
            for (int round = 0; round < 20; ++round) {
                parallel_for(50, [&](int64_t) { seen.fetch_add(1); });
                TaskGroup group;
                for (int t = 0; t < 8; ++t) group.run([&] { seen.fetch_add(1); });
                group.wait();
            }
            _exit(seen.load() == 20 * 58 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status)) ++hung;
        EXPECT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 0) << "child " << child_number;
    }
    stop.store(true);
    busy.join();
    EXPECT_EQ(hung, 0) << "a forked child hung";
    EXPECT_GT(parent_tasks.load(), 0);
}

// A task that throws on a pool thread ends nothing there: the caller's wait() throws it, after
// every task of the group has finished, as the task throws from run() itself with one thread.
TEST(ThreadPool, ATasksExceptionReachesTheCaller) {
    {
        ScopedEnvironment entry("ORDAX_THREADS", "4");
        std::atomic<int> finished{0};
        TaskGroup group;
        for (int t = 0; t < 16; ++t)
            group.run([&, t] {
                if (t == 5) throw std::bad_alloc();
                finished.fetch_add(1);
            });
        EXPECT_THROW(group.wait(), std::bad_alloc);
        EXPECT_FALSE(group.busy());
        EXPECT_EQ(finished.load(), 15);
        group.wait();  // the exception is thrown once
    }
    {
        ScopedEnvironment entry("ORDAX_THREADS", "1");
        TaskGroup group;
        EXPECT_THROW(group.run([] { throw std::bad_alloc(); }), std::bad_alloc);
    }
    for (const char* threads : {"1", "4"}) {
        ScopedEnvironment entry("ORDAX_THREADS", threads);
        EXPECT_THROW(parallel_for(1000,
                                  [](int64_t i) {
                                      if (i == 500) throw std::runtime_error("index 500");
                                  }),
                     std::runtime_error)
            << threads;
    }
}

// A pool whose workers the system refuses from some point on stays at the workers it has and
// still runs every task, with the starting thread's signal mask as it was. In a forked child,
// which starts a pool of its own.
TEST(ThreadPool, AWorkerThatCannotStartLeavesASmallerPool) {
    if (!kForkFromABusyProcessWorks) GTEST_SKIP() << "a sanitizer cannot fork from a busy process";
    for (int allowed : {0, 2}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20);
            setenv("ORDAX_THREADS", "8", 1);
            sigset_t before;
            sigset_t after;
            sigemptyset(&before);
            sigaddset(&before, SIGUSR1);
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            platform_fail_thread_starts_after(allowed);
            std::vector<std::atomic<int>> seen(1000);
            parallel_for(1000, [&](int64_t i) { seen[static_cast<size_t>(i)].fetch_add(1); });
            TaskGroup group;
            std::atomic<int> ran{0};
            for (int t = 0; t < 50; ++t) group.run([&] { ran.fetch_add(1); });
            group.wait();
            pthread_sigmask(SIG_SETMASK, nullptr, &after);
            int wrong = 0;
            for (const std::atomic<int>& s : seen) wrong += s.load() != 1;
            const bool mask_kept = sigismember(&after, SIGUSR1) == 1 &&
                                   sigismember(&after, SIGTERM) == 0;
            _exit(wrong == 0 && ran.load() == 50 && pool_workers() == allowed && mask_kept ? 0
                                                                                            : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << allowed << " workers allowed";
    }
}

}  // namespace
