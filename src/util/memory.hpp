#pragma once
// How the process's heap behaves under many threads and large buffers.

#include <cstddef>

namespace pagemint::memory {

// Bounds the heap's growth from export to export: a few allocator arenas shared by all threads
// (rather than up to eight per core, each keeping its own freed memory), and a fixed threshold
// above which buffers are mapped on their own and go back to the system when freed. Call first
// in `main`, before any thread starts.
void bound_heap_growth();

// Hands the heap's free pages back to the system; call after a large job has released its
// buffers.
void release_free_memory();

// Asks the kernel to back the 2 MiB-aligned part of [data, data + size) with huge pages where it
// can. Large buffers that are filled at once (a request body) then cost a fault per 2 MiB instead
// of one per page. Nothing happens where the system does not offer them.
void prefer_huge_pages(void* data, std::size_t size);

}  // namespace pagemint::memory
