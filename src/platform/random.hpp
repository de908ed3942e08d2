#pragma once
// Random bytes from the system's own source, fit for secrets.

#include <cstddef>

namespace pagemint::platform {

// Fills `size` bytes at `data`, waiting for the source to be ready; false when the system gives
// none (the bytes are then not to be used).
bool random_bytes(void* data, std::size_t size);

}  // namespace pagemint::platform
