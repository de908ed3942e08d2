#include "util/memory.hpp"

#include <cstdlib>  // defines __GLIBC__ on glibc, tested below

#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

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

void bound_heap_growth() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, ARENAS);
  mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD_BYTES);
  mallopt(M_TRIM_THRESHOLD, 2 * MMAP_THRESHOLD_BYTES);
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void prefer_huge_pages(void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t from = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const std::uintptr_t to = (start + size) & ~(HUGE_PAGE - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
  // Its pages are taken now, in one call, rather than by a fault at each first touch: on a
  // virtual machine every fault is a trip through the hypervisor. Kernels before 5.14 refuse the
  // advice, and the pages then fault in as before.
  constexpr std::uintptr_t PAGE = 4096;
  const std::uintptr_t first = start & ~(PAGE - 1);
  madvise(reinterpret_cast<void*>(first), start + size - first, MADV_POPULATE_WRITE);
#endif
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace pagemint::memory
