#include "shell/gtk/environment.hpp"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <glib.h>
#include <webkit2/webkit2.h>

#include "platform/files.hpp"
#include "platform/process.hpp"

namespace pagemint::shell::gtk {

namespace {

// Whether the machine has a GPU render node.
bool has_gpu_render_node() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> missing_web_process() {
  std::filesystem::path dir;
  if (const char* exec = std::getenv("WEBKIT_EXEC_PATH"); exec && *exec) {
    dir = exec;
  } else {
    auto library = platform::library_of(reinterpret_cast<const void*>(&webkit_web_view_new));
    if (!library) return std::nullopt;
    dir = library->parent_path() / "webkit2gtk-4.1";
  }
  auto process = dir / "WebKitWebProcess";
  if (platform::is_executable(process)) return std::nullopt;
  return process.string();
}

void choose_webview_renderer() {
  if (has_gpu_render_node()) return;
  // Each is left as the user set it.
  platform::set_environment("WEBKIT_DISABLE_DMABUF_RENDERER", "1", false);
  platform::set_environment("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", false);
  // The shared-memory renderer draws the view without GL in this process; the toolkit would
  // still load the software GL driver when it opens the display, before the web process starts.
  platform::set_environment("GDK_GL", "disable", false);
}

bool session_bus_unreachable(const char* address, const char* runtime_dir, const char* search_path) {
  if (address && *address) return false;
  std::error_code ec;
  if (runtime_dir && *runtime_dir && std::filesystem::exists(std::filesystem::path(runtime_dir) / "bus", ec)) return false;
  std::string_view dirs = search_path ? search_path : "";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    const std::string launcher = (dir.empty() ? std::string(".") : std::string(dir)) + "/dbus-launch";
    if (platform::is_executable(launcher)) return false;
  }
  return true;
}

void skip_unreachable_session_bus() {
  // An address of a kind the library does not know fails at once, without a fork.
  if (session_bus_unreachable(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"),
                              std::getenv("PATH")))
    platform::set_environment("DBUS_SESSION_BUS_ADDRESS", "disabled:", true);
}

void warm_media_registry() {
  // The framework comes into the process with the webview's library; it is looked up rather
  // than linked so that a webview without it still starts.
  using InitCheck = gboolean (*)(int*, char***, GError**);
  auto init = reinterpret_cast<InitCheck>(platform::loaded_function("gst_init_check"));
  if (!init) return;
  // In a process of its own: initialised in this one, even on a thread of its own, it held up
  // the window's and the web process's start-up by a tenth of a second and more. At a lower
  // priority, it stays behind the window's and the page's own work when cores are short.
  platform::run_detached([init] { init(nullptr, nullptr, nullptr); });
}

}  // namespace pagemint::shell::gtk
