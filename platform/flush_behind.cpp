// Files flushed to the disk behind their writes, by one pool task for the whole program.
//
// Asking the kernel to start the writeback (sync_file_range) leaves it to the block layer's
// throttle of background writeback: on the development machine's virtual disk 1 GB written over
// a second that way still needed 0.8 s of flushing at the commit. An fdatasync on a pool thread
// is a flush the throttle lets through: under 0.4 s were then left.
#include "platform/flush_behind.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/cpu_info.h"
#include "platform/file_io.h"
#include "platform/thread_pool.h"

namespace {

constexpr int kHintsOnly = -1;  // no second descriptor: the kernel is only asked to write

struct TrackedFile {
    int fd;        // the descriptor the program writes and settles
    int flush_fd;  // the flushes' own descriptor, or kHintsOnly
    bool marked;   // written since its last flush began
};

// What the flushing task and the writers share, under mutex.
struct Flushes {
    std::mutex mutex;
    std::vector<TrackedFile> files;
    size_t next = 0;       // where the task looks for a marked file first (round robin)
    bool running = false;  // the task is queued or running
    TaskGroup task;
};

Flushes* shared = nullptr;
std::once_flag shared_made;

// A child forked from the program has no task and may have been forked while a thread held the
// lock: it starts afresh, tracking nothing (its flushes are all left to settle).
void start_afresh_in_child() { shared = new Flushes; }

Flushes& flushes() {
    // Never destroyed: the task may still flush while the program ends on a fatal error.
    std::call_once(shared_made, [] {
        shared = new Flushes;
        pthread_atfork(nullptr, nullptr, start_afresh_in_child);
    });
    return *shared;
}

TrackedFile* find(Flushes& f, int fd) {
    auto at = std::find_if(f.files.begin(), f.files.end(),
                           [fd](const TrackedFile& file) { return file.fd == fd; });
    return at == f.files.end() ? nullptr : &*at;
}

// The task: flushes marked files until none is left.
void flush_marked() {
    Flushes& f = flushes();
    for (;;) {
        int flush_fd;
        {
            std::lock_guard<std::mutex> lock(f.mutex);
            const size_t count = f.files.size();
            size_t i = 0;
            while (i < count && !f.files[(f.next + i) % count].marked) ++i;
            if (i == count) {
                f.running = false;
                return;
            }
            TrackedFile& file = f.files[(f.next + i) % count];
            file.marked = false;
            flush_fd = file.flush_fd;
            f.next = (f.next + i + 1) % count;
        }
        // An error here is reported again to the file's own descriptor when it is settled.
        fdatasync(flush_fd);
    }
}

// Forgets fd's entry; the task is not running.
void forget(Flushes& f, int fd) {
    std::lock_guard<std::mutex> lock(f.mutex);
    TrackedFile* file = find(f, fd);
    if (file == nullptr) return;
    if (file->flush_fd != kHintsOnly) ::close(file->flush_fd);
    f.files.erase(f.files.begin() + (file - f.files.data()));
    f.next = 0;
}

}  // namespace

void track_flush_behind(int fd) {
    Flushes& f = flushes();
    int flush_fd = kHintsOnly;
    if (thread_count() > 1) {
        char own[32];
        std::snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
        const int opened = ::open(own, O_RDONLY | O_CLOEXEC);
        if (opened >= 0) {
            flush_fd = platform_high_duplicate(opened);
            ::close(opened);
            if (flush_fd < 0) flush_fd = kHintsOnly;
        }
    }
    std::lock_guard<std::mutex> lock(f.mutex);
    f.files.push_back({fd, flush_fd, false});
}

void flush_behind(int fd) {
    Flushes& f = flushes();
    std::unique_lock<std::mutex> lock(f.mutex);
    TrackedFile* file = find(f, fd);
    if (file == nullptr) return;
    if (file->flush_fd == kHintsOnly) {
        lock.unlock();
        // Only a hint: a file system that cannot start it leaves the whole flush to the end.
        sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        return;
    }
    file->marked = true;
    if (f.running) return;
    f.running = true;
    lock.unlock();
    f.task.run(flush_marked);
}

int settle_flush_behind(int fd) {
    flushes().task.wait();
    return fdatasync(fd);
}

void untrack_flush_behind(int fd) {
    Flushes& f = flushes();
    f.task.wait();
    forget(f, fd);
}
