#pragma once
// Threads as the system makes them: the calling thread's name as debuggers and the system's
// process lists show it, and a thread with a stack of a chosen size.

#include <cstddef>
#include <functional>
#include <string_view>

namespace pagemint::platform {

// Names the calling thread; a name longer than the system keeps is cut.
void name_this_thread(std::string_view name);

// Runs `fn` on a new thread named `name` whose stack is `stack_bytes` large, and waits for it;
// false (and `fn` not run) when the system cannot make such a thread.
bool run_with_stack(std::string_view name, std::size_t stack_bytes, std::function<void()> fn);

}  // namespace pagemint::platform
