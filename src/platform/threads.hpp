#pragma once
// The calling thread's name as debuggers and the system's process lists show it.

#include <string_view>

namespace pagemint::platform {

// Names the calling thread; a name longer than the system keeps is cut.
void name_this_thread(std::string_view name);

}  // namespace pagemint::platform
