// Operating-system facts for the page.

#include <cstdlib>
#include <string>

#include "shell/platform.hpp"
#include "shell/services/internal.hpp"
#include "shell/services/services.hpp"

namespace pagemint::shell::services {

namespace {

// Turns the backend's machine name into the page's spelling: "amd64" gives "x86_64", "arm64" gives
// "aarch64", and any four-letter "i?86" such as "i686" gives "x86"; anything else passes
// unchanged.
std::string machine() {
  const std::string m = backend().system_facts().machine;
  if (m == "amd64") return "x86_64";
  if (m == "arm64") return "aarch64";
  if (m.size() == 4 && m[0] == 'i' && m.substr(2) == "86") return "x86";
  return m;
}

// "de_DE.UTF-8@euro" gives "de-DE"; "C" and "POSIX" name no locale.
std::optional<std::string> locale_tag() {
  // The first variable that is set and not empty decides, even when it names no locale: "LC_ALL=C"
  // gives none without LANG being looked at.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (!value || !*value) continue;
    std::string tag = value;
    // Cuts at the first '.' or '@'; with neither, npos keeps the whole value.
    tag = tag.substr(0, tag.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") return std::nullopt;
    for (char& c : tag)
      if (c == '_') c = '-';
    return tag;
  }
  return std::nullopt;
}

}  // namespace

std::string os_platform() { return backend().system_facts().platform; }
std::string os_arch() { return machine(); }

// "locale" answers null when no tag is found; every other known command answers a string, and an
// unknown one fails naming it.
Answer run_os(std::string_view command) {
  if (command == "platform" || command == "os_type") return json_string(os_platform());
  if (command == "arch") return json_string(os_arch());
  if (command == "family") return json_string(backend().system_facts().family);
  if (command == "version") return json_string(backend().system_facts().kernel_release);
  if (command == "locale") return json_string_or_null(locale_tag());
  if (command == "exe_extension") return json_string(backend().system_facts().exe_extension);
  return fail("Command plugin:os|" + std::string(command) + " not found");
}

}  // namespace pagemint::shell::services
