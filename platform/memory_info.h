// The memory query: total physical and resident memory, as the sort sizing expects them.
#pragma once

#include <cstdint>

// Fills total physical memory and resident memory in bytes, so that physical - resident is the
// memory available to this process. ORDAX_TOTPHYSMEM and ORDAX_TOTRESMEM replace the figures.
// Returns false when the figures cannot be had.
bool query_memory(int64_t& total_physical, int64_t& total_resident);

// Test seam: read the figures from these files instead of /proc/meminfo, /proc/self/cgroup and
// the tree under /sys/fs/cgroup; a null argument puts the system's source back.
void set_memory_query_sources(const char* meminfo, const char* self_cgroup, const char* cgroup_tree);
