// Advice to the kernel about large blocks of memory that a sort reaches into at random.
#include "platform/large_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/fault_seams.h"

namespace {

// Blocks smaller than one huge page (2 MiB on x86-64) gain nothing from the advice.
constexpr int64_t kHugePageBytes = int64_t{2} << 20;

}  // namespace

void advise_huge_pages(void* start, int64_t bytes) {
    if (start == nullptr || bytes < kHugePageBytes) return;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + static_cast<uintptr_t>(bytes)) &
                          ~(page - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

[[gnu::weak]] bool platform_growth_fault_due() { return false; }
