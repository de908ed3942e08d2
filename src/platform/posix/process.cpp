#include "platform/process.hpp"

#include <unistd.h>

#include <system_error>

namespace pagemint::platform {

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

}  // namespace pagemint::platform
