#pragma once
// Writing a whole buffer to a descriptor the caller holds; the platform layer does the writing
// (platform/descriptors.hpp says how failures are answered).

#include "platform/descriptors.hpp"

namespace pagemint::util {

using platform::send_all;
using platform::write_all;

}  // namespace pagemint::util
