// The one pool of threads of a program.
//
// Workers are started on first use, up to thread_count() - 1 of them (the caller of wait() is
// the last thread), and grow if a later call asks for more. One queue serves every group: a
// worker or a waiting caller takes the oldest task first, which for a recursive sort is the
// largest range. The pool is never destroyed: a fatal error may end the program while workers
// still wait for work, and exit() must not meet joinable threads. Workers block every signal
// that can be blocked, so an interrupt is always handled by the main thread; the starting
// thread's own mask is put back however the start ends. A worker the system refuses (or the
// test seam) leaves the pool at the workers it has: none is asked for again, and the tasks run
// on those, or on the caller that waits for them.
//
// A child forked from the program has none of the workers, and may have been forked while one
// of them held the pool's lock: the child therefore sets the pool aside and starts a pool of its
// own at its first use (a test's death-test child is forked from a process that has sorted).
#include "platform/thread_pool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/cpu_info.h"

namespace {

struct QueuedTask {
    std::function<void()> work;
    TaskGroup* group;
};

// Idle workers wait on queued, callers of wait() on changed: a task wakes one worker, and the
// end of a group wakes only those waiting for a group, not every idle worker (a pool of 14
// woken for each of a merge's writes spent more in the scheduler than the writes took).
struct Pool {
    std::mutex mutex;
    std::condition_variable queued;   // a task was queued
    std::condition_variable changed;  // a task was queued or a group finished
    std::deque<QueuedTask> queue;
    int workers = 0;
    bool full = false;  // a worker could not be started: the pool stays at workers
    Pool* forked_from = nullptr;  // in a forked child: the parent's pool, kept but never used
};

Pool* current_pool = nullptr;
std::once_flag pool_created;

void set_pool_aside_in_child() {
    Pool* fresh = new Pool;
    fresh->forked_from = current_pool;
    current_pool = fresh;
}

Pool& pool() {
    std::call_once(pool_created, [] {
        current_pool = new Pool;
        pthread_atfork(nullptr, nullptr, set_pool_aside_in_child);
    });
    return *current_pool;
}

// Runs a task, keeping the exception it ends with for its group.
void perform(QueuedTask& task) {
    std::exception_ptr failure;
    try {
        task.work();
    } catch (...) {
        failure = std::current_exception();
    }
    task.group->finished(failure);
}

void work_loop() {
    Pool& p = pool();
    for (;;) {
        QueuedTask task;
        {
            std::unique_lock<std::mutex> lock(p.mutex);
            p.queued.wait(lock, [&] { return !p.queue.empty(); });
            task = std::move(p.queue.front());
            p.queue.pop_front();
        }
        perform(task);
    }
}

// Starts workers until there are wanted of them; the caller holds the pool's lock.
void start_workers(Pool& p, int wanted) {
    if (p.workers >= wanted || p.full) return;
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        for (; p.workers < wanted; ++p.workers) {
            if (platform_thread_start_fault_due())
                throw std::system_error(EAGAIN, std::generic_category(), "thread start refused");
            std::thread(work_loop).detach();
        }
    } catch (const std::system_error&) {
        p.full = true;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

[[gnu::weak]] bool platform_thread_start_fault_due() { return false; }

void TaskGroup::run(std::function<void()> task) { run_copies(1, std::move(task)); }

void TaskGroup::finished(std::exception_ptr failure) {
    if (failure != nullptr && !failed_.exchange(true)) failure_ = failure;
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        Pool& p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        p.changed.notify_all();
    }
}

void TaskGroup::run_copies(int copies, std::function<void()> task) {
    if (copies <= 0) return;
    int threads = thread_count();
    if (threads <= 1) {
        for (int i = 0; i < copies; ++i) task();
        return;
    }
    Pool& p = pool();
    pending_.fetch_add(copies, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        start_workers(p, threads - 1);
        for (int i = 1; i < copies; ++i) p.queue.push_back({task, this});
        p.queue.push_back({std::move(task), this});
    }
    // Tasks for most workers wake them all in one call; a few tasks wake one worker each, as
    // waking every idle worker for them costs more than the calls.
    if (2 * copies >= threads - 1) {
        p.queued.notify_all();
    } else {
        for (int i = 0; i < copies; ++i) p.queued.notify_one();
    }
    p.changed.notify_all();
}

void TaskGroup::wait() {
    wait_for_tasks();
    if (failed_.load(std::memory_order_acquire)) {
        std::exception_ptr failure = failure_;
        failure_ = nullptr;
        failed_.store(false, std::memory_order_release);
        std::rethrow_exception(failure);
    }
}

void TaskGroup::wait_for_tasks() {
    if (pending_.load(std::memory_order_acquire) == 0) return;
    Pool& p = pool();
    std::unique_lock<std::mutex> lock(p.mutex);
    while (pending_.load(std::memory_order_acquire) != 0) {
        auto own = std::find_if(p.queue.begin(), p.queue.end(),
                                [this](const QueuedTask& task) { return task.group == this; });
        if (own == p.queue.end()) {
            p.changed.wait(lock);
            continue;
        }
        QueuedTask task = std::move(*own);
        p.queue.erase(own);
        lock.unlock();
        perform(task);
        lock.lock();
    }
}

void parallel_for(int64_t count, const std::function<void(int64_t)>& body) {
    const int64_t threads = std::min<int64_t>(thread_count(), count);
    if (threads <= 1) {
        for (int64_t i = 0; i < count; ++i) body(i);
        return;
    }
    std::atomic<int64_t> next{0};
    // After an exception no index is handed out: the caller gets the first one thrown.
    auto drain = [&] {
        for (int64_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            try {
                body(i);
            } catch (...) {
                next.store(count, std::memory_order_relaxed);
                throw;
            }
        }
    };
    TaskGroup group;
    group.run_copies(static_cast<int>(threads - 1), drain);
    std::exception_ptr failure;
    try {
        drain();
    } catch (...) {
        failure = std::current_exception();
    }
    group.wait();
    if (failure != nullptr) std::rethrow_exception(failure);
}

int pool_workers() {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.workers;
}
