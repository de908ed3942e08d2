#pragma once
// Facts about the running process.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace pagemint::platform {

std::uint64_t process_id();
// The running executable's own file, none when the system cannot say.
std::optional<std::filesystem::path> executable_path();

}  // namespace pagemint::platform
