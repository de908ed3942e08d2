#pragma once
// How the process's heap behaves under many threads and large buffers.

namespace pagemint::memory {

// Bounds the heap's growth from export to export: a few allocator arenas shared by all threads
// (rather than up to eight per core, each keeping its own freed memory), and a fixed threshold
// above which buffers are mapped on their own and go back to the system when freed. Call first
// in `main`, before any thread starts.
void bound_heap_growth();

// Hands the heap's free pages back to the system; call after a large job has released its
// buffers.
void release_free_memory();

}  // namespace pagemint::memory
