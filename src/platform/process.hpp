#pragma once
// Facts about the running process and the system it runs on, its environment, the libraries
// loaded into it, and helper processes made from it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pagemint::platform {

std::uint64_t process_id();
// The running executable's own file, none when the system cannot say.
std::optional<std::filesystem::path> executable_path();

struct SystemInfo {
  std::string machine;         // the processor's architecture as the kernel names it ("x86_64")
  std::string kernel_release;  // the kernel's version
};
// None when the system cannot say.
std::optional<SystemInfo> system_info();

// Sets the environment variable `name`; one already set is kept unless `replace`. Call before
// any thread exists.
void set_environment(const char* name, const char* value, bool replace);

// The file of the loaded library (or the executable) that holds `address`; none when no loaded
// file does or the system cannot say.
std::optional<std::filesystem::path> library_of(const void* address);
// The function named `name` that one of the process's loaded libraries defines; nullptr when none
// does.
void* loaded_function(const char* name);

// Runs `fn` in a process of its own that nobody waits for: a copy of this one whose output is
// discarded and whose priority is lowered, so that it stays behind the process's own work, and
// which ends when `fn` returns. Returns at once. Call before any thread exists (the copy holds
// the calling thread only).
void run_detached(std::function<void()> fn);

}  // namespace pagemint::platform
