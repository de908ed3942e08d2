#include "shell/gtk/environment.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <glib.h>
#include <webkit2/webkit2.h>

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
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&webkit_web_view_new), &info) || !info.dli_fname) return std::nullopt;
    dir = std::filesystem::path(info.dli_fname).parent_path() / "webkit2gtk-4.1";
  }
  auto process = dir / "WebKitWebProcess";
  if (access(process.c_str(), X_OK) == 0) return std::nullopt;
  return process.string();
}

void choose_webview_renderer() {
  if (has_gpu_render_node()) return;
  // Each is left as the user set it.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  // The shared-memory renderer draws the view without GL in this process; the toolkit would
  // still load the software GL driver when it opens the display, before the web process starts.
  setenv("GDK_GL", "disable", 0);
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
    if (access(launcher.c_str(), X_OK) == 0) return false;
  }
  return true;
}

void skip_unreachable_session_bus() {
  // An address of a kind the library does not know fails at once, without a fork.
  if (session_bus_unreachable(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"),
                              std::getenv("PATH")))
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

void warm_media_registry() {
  // The framework comes into the process with the webview's library; it is looked up rather
  // than linked so that a webview without it still starts.
  using InitCheck = gboolean (*)(int*, char***, GError**);
  auto init = reinterpret_cast<InitCheck>(dlsym(RTLD_DEFAULT, "gst_init_check"));
  if (!init) return;
  // In a process of its own: initialised in this one, even on a thread of its own, it held up
  // the window's and the web process's start-up by a tenth of a second and more.
  const pid_t helper = fork();
  if (helper < 0) return;
  if (helper == 0) {
    // The helper's own child does the work, so that nobody has to wait for it.
    if (fork() != 0) _exit(0);
    if (int null = open("/dev/null", O_RDWR); null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    // Behind the window's and the page's own work when cores are short; the scanner processes
    // it starts inherit the lower priority.
    setpriority(PRIO_PROCESS, 0, 10);
    init(nullptr, nullptr, nullptr);
    _exit(0);
  }
  waitpid(helper, nullptr, 0);
}

}  // namespace pagemint::shell::gtk
