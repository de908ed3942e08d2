/*
 * Makes a folder under the system's temporary directory with mkdtemp, which creates it with
 * owner-only permissions.
 */
#include "platform/temp.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>

namespace pagemint::platform {

OsResult<std::filesystem::path> make_private_folder(std::string_view stem) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return tl::unexpected(ec);
  std::string tmpl = (base / (std::string(stem) + "XXXXXX")).string();
  // mkdtemp writes the random name into tmpl's own buffer, so the path is read back from tmpl.
  if (!::mkdtemp(tmpl.data())) return tl::unexpected(std::error_code(errno, std::generic_category()));
  return std::filesystem::path(tmpl);
}

}  // namespace pagemint::platform
