#pragma once
// The heap and page mappings as the system offers them; where it offers nothing, a call does
// nothing (or answers nullptr for a mapping).

#include <cstddef>

namespace pagemint::platform {

// Limits the allocator to `arenas` arenas, maps buffers of `map_alone_from` bytes and more on
// their own, and gives free memory back once `trim_from` bytes are free at the top of the heap.
void tune_heap(int arenas, std::size_t map_alone_from, std::size_t trim_from);
// Hands the heap's free pages back to the system.
void return_free_heap();
// Asks for the 2 MiB-aligned part of [data, data + size) to be backed by huge pages and for the
// pages to be taken now rather than by a fault at each first touch.
void prefer_huge_pages(void* data, std::size_t size);

// `bytes` of zeroed memory mapped on their own and hinted to use huge pages; nullptr on failure.
void* map_zeroed(std::size_t bytes);
void unmap(void* data, std::size_t bytes);

}  // namespace pagemint::platform
