// The one pool of threads of a program: fork-join task groups and a parallel loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// Tasks run on the pool and waited for together. A task may add tasks to its own group (a
// recursive sort does), and wait() runs the group's own queued tasks while it waits, so the
// group's work never waits for a worker. It runs no task of another group: a caller waiting
// for a parallel loop must not take up a write queued behind it and hold back its own next
// step for the length of that write. When thread_count() is 1, run() performs the task at
// once on the caller, so a single-threaded run does everything in program order on the main
// thread.
struct TaskGroup {
    TaskGroup() = default;
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    ~TaskGroup() { wait(); }

    // Queues task (or performs it at once, see above).
    void run(std::function<void()> task);
    // Queues copies tasks that each run task, all under one lock of the queue.
    void run_copies(int copies, std::function<void()> task);
    // Returns when every task given to run() has finished. A task never waits for its own
    // group (it counts itself among the pending); it may wait for a group of its own making.
    void wait();

    std::atomic<int64_t> pending{0};  // tasks given to run() and not yet finished
};

// Runs body(i) for every i in [0, count) on up to thread_count() threads, the caller among
// them, and returns when all have finished. Indices are handed out in rising order, one at a
// time, so body may be coarse or fine.
void parallel_for(int64_t count, const std::function<void(int64_t)>& body);
