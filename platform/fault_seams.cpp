// The fault seams of the test builds: counted down to the call that fails.
#include "platform/fault_seams.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "platform/thread_pool.h"

namespace {

// One fault seam: the call it counts down to fails.
struct FaultSeam {
    const char* variable;   // environment entry that arms it in a program built with the seams
    int calls_until_fault;  // 0: no fault armed; 1: the next call fails
    bool environment_read;  // the entry is looked at once
};

FaultSeam write_fault = {"ORDAX_FAIL_WRITE", 0, false};
FaultSeam read_fault = {"ORDAX_FAIL_READ", 0, false};
FaultSeam growth_fault = {"ORDAX_FAIL_GROWTH", 0, false};

// Guards the seams: positioned reads and growths may come from several threads at once.
std::mutex seam_mutex;

// True when this call is the one the seam makes fail.
bool fault_due(FaultSeam& seam) {
    std::lock_guard<std::mutex> lock(seam_mutex);
    if (!seam.environment_read) {
        seam.environment_read = true;
        const char* value = std::getenv(seam.variable);
        char* end = nullptr;
        long n = value != nullptr ? std::strtol(value, &end, 10) : 0;
        if (value != nullptr && end != value && *end == '\0' && n > 0 && n <= INT_MAX)
            seam.calls_until_fault = static_cast<int>(n);
    }
    if (seam.calls_until_fault == 0) return false;
    return --seam.calls_until_fault == 0;
}

void arm(FaultSeam& seam, int n) {
    std::lock_guard<std::mutex> lock(seam_mutex);
    seam.environment_read = true;
    seam.calls_until_fault = n > 0 ? n : 0;
}

}  // namespace

bool platform_write_fault_due() { return fault_due(write_fault); }

bool platform_read_fault_due() { return fault_due(read_fault); }

void platform_fail_nth_write(int n) { arm(write_fault, n); }

void platform_fail_nth_read(int n) { arm(read_fault, n); }

bool platform_growth_fault_due() { return fault_due(growth_fault); }

void platform_fail_nth_growth(int n) { arm(growth_fault, n); }

bool platform_growth_fault_pending() {
    std::lock_guard<std::mutex> lock(seam_mutex);
    return growth_fault.calls_until_fault != 0;
}

namespace {

std::atomic<int> thread_starts_left{-1};  // starts that still succeed; -1 every one

}  // namespace

bool platform_thread_start_fault_due() {
    int left = thread_starts_left.load();
    while (left > 0 && !thread_starts_left.compare_exchange_weak(left, left - 1)) {
    }
    return left == 0;
}

void platform_fail_thread_starts_after(int started) { thread_starts_left.store(started); }
