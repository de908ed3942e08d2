#pragma once
// The process's environment as the window system and the webview read it at start-up.

#include <optional>
#include <string>

namespace pagemint::shell::gtk {

// On a machine without a GPU render node (GL then runs in software), asks the webview for its
// shared-memory renderer instead of the DMA-BUF one, and to paint with the CPU rather than
// through GL, unless the user chose otherwise: the DMA-BUF path then costs about a second before
// the first frame, and painting through software GL costs the splash a few tenths of a second
// more than painting on the CPU (the composited layers, blurs included, look the same). The
// toolkit's own GL is then switched off too. Call before any thread exists; it sets environment
// variables.
void choose_webview_renderer();

// Whether no session bus can be reached: no address is given, there is no bus socket in the
// runtime folder, and nothing on the search path could start one (`dbus-launch`). The library
// would otherwise try to start one at every connection (four times during start-up, each a fork
// of this process and a walk of the search path) and fail each time.
bool session_bus_unreachable(const char* address, const char* runtime_dir, const char* search_path);

// Where no session bus can be reached, says so to the library and the web processes up front, so
// that they stop trying. Call before any thread exists; it sets an environment variable.
void skip_unreachable_session_bus();

// Brings the media framework's plugin registry up to date in a process of its own. In a fresh
// home the registry is missing, and the web process, which plays the start-up sound, would build
// it at the sound's first use: about a second in which the page's thread waits and no frame is
// drawn. Built beside the window's and the web process's own start-up, it is ready when the page
// asks. Returns at once; does nothing where the webview is built without the framework. Call
// before any thread exists (it forks).
void warm_media_registry();

// The WebKitGTK web process lives beside the library (or where WEBKIT_EXEC_PATH says); without
// it no page can ever render. Its expected path when it is missing.
std::optional<std::string> missing_web_process();

}  // namespace pagemint::shell::gtk
