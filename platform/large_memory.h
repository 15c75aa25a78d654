// Advice to the kernel about large blocks of memory that a sort reaches into at random.
#pragma once

#include <cstdint>

// Asks for the whole pages inside [start, start + bytes) to be backed by huge pages, so that
// reaching records scattered over a large load costs fewer address-translation misses. Only
// advice: where huge pages are not available nothing changes. The block stays the caller's,
// allocated and released as before (std::malloc / std::free).
void advise_huge_pages(void* start, int64_t bytes);
