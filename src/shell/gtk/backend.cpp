// The backend on GTK and WebKitGTK: the process's start-up, the main loop, the single instance
// on the session bus, and the system's facts, folders and applications.

#include "shell/gtk/backend.hpp"

#include <cstdlib>

#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/threads.hpp"
#include "shell/gtk/platform_log.hpp"
#include "util/log.hpp"

namespace pagemint::shell::gtk {

namespace {

constexpr std::string_view kTarget = "pagemint::shell";

// The first launch takes the application's name on the session bus; a later one asks it to
// raise its window. Without a session bus each launch runs alone.
class BusClaim final : public InstanceClaim {
 public:
  // Takes over the one reference to `application`, which the destructor drops. When another
  // process already owns the name on the bus, the application is remote: activating it asks that
  // process to raise its window, and this launch is marked as handed over.
  explicit BusClaim(GApplication* application) : application_(application) {
    if (g_application_get_is_remote(application_)) {
      g_application_activate(application_);
      handed_over_ = true;
    }
  }
  ~BusClaim() override { g_object_unref(application_); }
  bool handed_over() const override { return handed_over_; }
  // The signal's data is the address of `raise_`, so the claim must stay alive while the
  // application can still emit "activate". A later call replaces the stored function and connects
  // one more handler, and every connected handler calls the current `raise_`.
  void on_raise(std::function<void()> raise) override {
    raise_ = std::move(raise);
    // The unary `+` turns the captureless lambda into a plain function pointer, which G_CALLBACK
    // needs.
    g_signal_connect(application_, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                       (*static_cast<std::function<void()>*>(data))();
                     }),
                     &raise_);
  }

 private:
  GApplication* application_;
  bool handed_over_ = false;
  std::function<void()> raise_;
};

class GtkBackend final : public Backend {
 public:
  void prepare_process() override {
    choose_webview_renderer();
    skip_unreachable_session_bus();
    // The start-up sound's media registry is made beside the window's start-up, not after it.
    warm_media_registry();
  }

  void route_platform_logs() override { gtk::route_platform_logs(); }

  bool run_with_stack(const char* name, std::size_t stack_bytes, std::function<void()> fn) override {
    return platform::run_with_stack(name, stack_bytes, std::move(fn));
  }

  // Before a display is opened, or after opening one failed, there is no default display and
  // nothing is flushed.
  void flush_display() override {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  }

  ShellResult<void> start() override {
    // The error names DISPLAY first, then WAYLAND_DISPLAY, and treats an empty variable as unset.
    // With DISPLAY empty and WAYLAND_DISPLAY="wayland-0", the text is "cannot open display:
    // wayland-0".
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = std::getenv("DISPLAY");
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      std::string which = display && *display   ? std::string("cannot open display: ") + display
                          : wayland && *wayland ? std::string("cannot open display: ") + wayland
                                                : std::string("cannot open display: no DISPLAY or WAYLAND_DISPLAY is set");
      return tl::unexpected(ShellError{ShellError::Kind::DisplayUnavailable, which});
    }
    // Without the web process no page can ever render, so the shell refuses to start rather
    // than show an empty window.
    if (auto missing = missing_web_process()) {
      return tl::unexpected(ShellError{ShellError::Kind::WebviewUnavailable,
                                       "the WebKitGTK web process is missing: " + *missing});
    }
    return {};
  }

  ShellResult<std::unique_ptr<Window>> open_window(WindowSetup setup) override {
    return gtk::open_window(std::move(setup));
  }

  // True only when WEBKIT_INSPECTOR_SERVER is set and not empty.
  bool driven_by_webdriver() override {
    const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER");
    return inspector && *inspector;
  }

  // A null result means this launch runs without a single-instance identity. That happens when the
  // id is not a valid application id or registration fails, for example when there is no session
  // bus. On success the new reference passes to the BusClaim.
  std::unique_ptr<InstanceClaim> claim_instance(const std::string& id) override {
    if (!g_application_id_is_valid(id.c_str())) return nullptr;
    GApplication* application = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GError* err = nullptr;
    if (!g_application_register(application, nullptr, &err)) {
      log::debug(kTarget, "Running without a single-instance identity", {{"reason", err ? err->message : "?"}});
      if (err) g_error_free(err);
      g_object_unref(application);
      return nullptr;
    }
    return std::make_unique<BusClaim>(application);
  }

  // Callable from any thread. The function is boxed on the heap and run once by an idle source on
  // the default main context; returning G_SOURCE_REMOVE ends the source, and its destroy notify
  // then deletes the box. Dropping our source reference after attaching leaves the context as its
  // only holder.
  void post_to_main(std::function<void()> fn) override {
    auto* boxed = new std::function<void()>(std::move(fn));
    GSource* src = g_idle_source_new();
    g_source_set_priority(src, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        src,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    g_source_attach(src, g_main_context_default());
    g_source_unref(src);
  }

  // Gives an empty string when the system's random source fails, which a caller cannot tell apart
  // from a request for 0 bytes.
  std::string random_bytes(std::size_t n) override {
    std::string raw(n, '\0');
    if (!platform::random_bytes(raw.data(), n)) return {};
    return raw;
  }

  // Only `machine` and `kernel_release` come from the system. When the system info is unavailable,
  // `machine` becomes "unknown" and `kernel_release` keeps its initial value.
  SystemFacts system_facts() override {
    SystemFacts facts{"linux", "unix", "x86_64", "unknown", ""};
    if (auto info = platform::system_info()) {
      facts.machine = std::move(info->machine);
      facts.kernel_release = std::move(info->kernel_release);
    } else {
      facts.machine = "unknown";
    }
    return facts;
  }

  // The desktop, documents, downloads and pictures folders come from the user's special
  // directories. When one is not set, the home folder joined with the English name is used, so
  // "Downloads" gives <home>/Downloads.
  std::filesystem::path user_folder(UserFolder folder) override {
    auto special = [](GUserDirectory which, const char* fallback) -> std::filesystem::path {
      if (const char* dir = g_get_user_special_dir(which)) return dir;
      return std::filesystem::path(g_get_home_dir()) / fallback;
    };
    switch (folder) {
      case UserFolder::cache: return g_get_user_cache_dir();
      case UserFolder::config: return g_get_user_config_dir();
      case UserFolder::data: return g_get_user_data_dir();
      case UserFolder::home: return g_get_home_dir();
      case UserFolder::temp: return g_get_tmp_dir();
      case UserFolder::desktop: return special(G_USER_DIRECTORY_DESKTOP, "Desktop");
      case UserFolder::documents: return special(G_USER_DIRECTORY_DOCUMENTS, "Documents");
      case UserFolder::downloads: return special(G_USER_DIRECTORY_DOWNLOAD, "Downloads");
      case UserFolder::pictures: return special(G_USER_DIRECTORY_PICTURES, "Pictures");
    }
    // Reached only for a value outside the enumeration.
    return g_get_home_dir();
  }

  // Nothing when GLib cannot make a file URI, for example for a relative path.
  std::optional<std::string> file_uri(const std::filesystem::path& path) override {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return std::nullopt;
    std::string out = uri;
    g_free(uri);
    return out;
  }

  // For the browser, `target` is an address given to the default https handler. Otherwise it is a
  // file path opened with the default PDF application. Every GLib object taken here is released
  // before returning.
  Result<void> open_with(OpenWith with, const std::string& target) override {
    GAppInfo* app = with == OpenWith::browser ? g_app_info_get_default_for_uri_scheme("https")
                                              : g_app_info_get_default_for_type("application/pdf", FALSE);
    if (!app) {
      return fail(std::string(with == OpenWith::browser ? "no default browser is set"
                                                        : "no application is set to open PDF files"));
    }
    GError* error = nullptr;
    gboolean ok = FALSE;
    if (with == OpenWith::browser) {
      // A one-node list on the stack, with data, next and prev, needs no allocation. The cast only
      // satisfies GList's non-const data field.
      GList list{const_cast<char*>(target.c_str()), nullptr, nullptr};
      ok = g_app_info_launch_uris(app, &list, nullptr, &error);
    } else {
      GFile* file = g_file_new_for_path(target.c_str());
      GList list{file, nullptr, nullptr};
      ok = g_app_info_launch(app, &list, nullptr, &error);
      g_object_unref(file);
    }
    g_object_unref(app);
    if (!ok) {
      // Without a GError, the fixed text stands in as the cause.
      std::string cause = error ? error->message : "the application did not start";
      if (error) g_error_free(error);
      return fail(cause);
    }
    return {};
  }

  void run_dialog(const context::Permissions& permissions, std::string_view command, services::Args args,
                  Reply reply) override {
    gtk::run_dialog(permissions, command, std::move(args), std::move(reply));
  }
};

}  // namespace

}  // namespace pagemint::shell::gtk

namespace pagemint::shell {

// The function-local static is built on the first call, and its initialisation is thread-safe, so
// the process has one backend.
Backend& backend() {
  static gtk::GtkBackend instance;
  return instance;
}

}  // namespace pagemint::shell
