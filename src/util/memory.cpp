#include "util/memory.hpp"

#include "platform/memory.hpp"

namespace pagemint::memory {

namespace {
// Two arenas serve the few threads that allocate at once (a composition, a preview, the page's
// files) without contention; every arena keeps the memory its threads freed.
constexpr int ARENAS = 2;
// Without a fixed value the allocator raises this threshold after each large free, and decoded
// images and answers then land in the arenas, where they fragment. Fixed at 4 MiB: a photo's
// pixels and an answer's bytes are still mapped on their own, while the many buffers of a
// composition below it reuse the arenas' memory; at 256 KiB each of those was a fresh mapping
// whose pages fault in one by one, which made a heavy page's composition 1.5-2x as slow.
constexpr int MMAP_THRESHOLD_BYTES = 4 * 1024 * 1024;
}  // namespace

void bound_heap_growth() { platform::tune_heap(ARENAS, MMAP_THRESHOLD_BYTES, 2 * MMAP_THRESHOLD_BYTES); }

void release_free_memory() { platform::return_free_heap(); }

void prefer_huge_pages(void* data, std::size_t size) {
  // Fresh memory faults in page by page otherwise; on a virtual machine every fault is a trip
  // through the hypervisor.
  platform::prefer_huge_pages(data, size);
}

}  // namespace pagemint::memory
