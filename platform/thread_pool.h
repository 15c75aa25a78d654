// The one pool of threads of a program: fork-join task groups and a parallel loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

// Tasks run on the pool and waited for together. A task may add tasks to its own group (a
// recursive sort does), and wait() runs the group's own queued tasks while it waits, so the
// group's work never waits for a worker. It runs no task of another group: a caller waiting
// for a parallel loop must not take up a write queued behind it and hold back its own next
// step for the length of that write. When thread_count() is 1, run() performs the task at
// once on the caller, so a single-threaded run does everything in program order on the main
// thread.
//
// A task that throws does not end the program on its thread: the group keeps the first
// exception, and wait() throws it on the caller once every task has finished, as the task
// would have thrown it there had it run inline. So a failure (std::bad_alloc included) reaches
// the caller's one fatal path whatever the thread count.
class TaskGroup {
public:
    TaskGroup() = default;
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    // Waits for the tasks; an exception no wait() took is dropped (the caller is leaving
    // already, or has reported a failure of its own).
    ~TaskGroup() { wait_for_tasks(); }

    // Queues task (or performs it at once, see above).
    void run(std::function<void()> task);
    // Queues copies tasks that each run task, all under one lock of the queue.
    void run_copies(int copies, std::function<void()> task);
    // Returns when every task given to run() has finished, throwing the first exception one of
    // them threw. A task never waits for its own group (it counts itself among the pending); it
    // may wait for a group of its own making.
    void wait();

    // True while a task given to run() has not finished.
    bool busy() const { return pending_.load(std::memory_order_acquire) != 0; }

    // Counts a task as finished, keeping the exception it ended with (for the pool).
    void finished(std::exception_ptr failure);

private:
    void wait_for_tasks();

    std::atomic<int64_t> pending_{0};  // tasks given to run() and not yet finished
    std::exception_ptr failure_;       // the first exception a task ended with
    std::atomic<bool> failed_{false};  // failure_ is set
};

// Runs body(i) for every i in [0, count) on up to thread_count() threads, the caller among
// them, and returns when all have finished. Indices are handed out in rising order, one at a
// time, so body may be coarse or fine. An exception a body throws is thrown on the caller once
// every body has finished (no index is handed out after it).
void parallel_for(int64_t count, const std::function<void(int64_t)>& body);

// The workers the pool has started. A worker that cannot be started (the system refuses the
// thread) leaves the pool as large as it was: no further one is tried, and every task still
// runs, on the workers there are or on the caller that waits for it.
int pool_workers();

// Asked before each worker is started; true refuses the thread as the system would. The
// program's answer is never; the test builds' fault seams (platform/fault_seams.h) may say yes.
bool platform_thread_start_fault_due();
