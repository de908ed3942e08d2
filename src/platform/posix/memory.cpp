#include "platform/memory.hpp"

#include <cstdlib>  // defines __GLIBC__ on glibc, tested below

#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>

namespace pagemint::platform {

void tune_heap(int arenas, std::size_t map_alone_from, std::size_t trim_from) {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, arenas);
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(map_alone_from));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(trim_from));
#else
  (void)arenas;
  (void)map_alone_from;
  (void)trim_from;
#endif
}

void return_free_heap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void prefer_huge_pages(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t from = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const std::uintptr_t to = (start + size) & ~(HUGE_PAGE - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
  // On a virtual machine every fault is a trip through the hypervisor. Kernels before 5.14
  // refuse the advice, and the pages then fault in as before.
  constexpr std::uintptr_t PAGE = 4096;
  const std::uintptr_t first = start & ~(PAGE - 1);
  madvise(reinterpret_cast<void*>(first), start + size - first, MADV_POPULATE_WRITE);
#endif
#else
  (void)data;
  (void)size;
#endif
}

void* map_zeroed(std::size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
  ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint: without it the pages are just smaller
#endif
  return p;
}

void unmap(void* data, std::size_t bytes) { ::munmap(data, bytes); }

}  // namespace pagemint::platform
