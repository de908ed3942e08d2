// The GTK window with its WebKitGTK webview: the page's settings, storage and injected scripts,
// the navigation policy applied, the page's load steps, and the event loop.

#include <algorithm>
#include <string>

#include "shell/gtk/backend.hpp"
#include "shell/gtk/print.hpp"
#include "shell/invoke_channel.hpp"
#include "shell/print.hpp"
#include "util/log.hpp"

namespace pagemint::shell::gtk {

namespace {

constexpr std::string_view kTarget = "pagemint::shell";

// The single top-level window and its web view. open() must succeed before run(), quit() or
// iterate_until() are used, because it creates the main loop they drive.
class WebWindow final : public Window {
 public:
  // Holds references only, so the context and the channel must outlive the window.
  WebWindow(const context::AppContext& context, Channel& channel) : context_(context), channel_(channel) {}
  // After the destroy handler has run, window_ is already null and closed_ is set, so the widget
  // is never destroyed twice; the web context and the loop are plain references this object owns.
  ~WebWindow() override {
    if (window_ && !closed_) gtk_widget_destroy(window_);
    if (web_context_) g_object_unref(web_context_);
    if (loop_) g_main_loop_unref(loop_);
  }

  ShellResult<void> open(const WindowSetup& setup);

  // Blocks until quit() is called or the destroy handler stops the loop; if the window is already
  // closed, it returns at once.
  void run() override {
    if (closed_) return;
    g_main_loop_run(loop_);
  }
  // Destroying the widget runs the destroy handler, which already quits a running loop, so the
  // second check only matters when the window was gone beforehand.
  void quit() override {
    if (window_ && !closed_) gtk_widget_destroy(window_);
    if (g_main_loop_is_running(loop_)) g_main_loop_quit(loop_);
  }
  // Also true before open() has created the view, and after the destroy handler has cleared it.
  bool closed() const override { return closed_ || !web_view_; }
  // Set by the first load-finished event; nothing here resets it on later loads.
  bool loaded() const override { return loaded_; }
  void present() override {
    if (window_) gtk_window_present(GTK_WINDOW(window_));
  }
  bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) override;
  void call_script(std::string_view function_body, std::function<void(Result<std::string>)> done) override;

  // Null once the window has been destroyed, so callers must check before using it.
  GtkWindow* gtk_window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }
  WebKitWebView* web_view() const { return web_view_; }

 private:
  // Every request for the app's own scheme is passed to the channel together with the view, which
  // is null after the window is destroyed.
  static void on_scheme(WebKitURISchemeRequest* req, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    on_scheme_request(w->channel_, w->context_, req, w->web_view_);
  }
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer);
  static void on_print_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data);

  const context::AppContext& context_;
  Channel& channel_;
  // Cleared by the destroy handler; the web view is its child and is cleared with it.
  GtkWidget* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  // This object's own reference, released in the destructor; the view keeps its own reference.
  WebKitWebContext* web_context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool loaded_ = false;
  // Set only by the destroy handler, and never cleared.
  bool closed_ = false;
};

// Only navigations and new-window requests are judged here, by the channel. Returning TRUE after
// use or ignore tells WebKit the decision has been made, so its default behaviour is not applied.
gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: the default
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  // A missing request or URI becomes an empty string, which the channel judges like any other
  // address.
  const char* uri_c = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string uri = uri_c ? uri_c : "";
  // Counts as a click only when a user gesture led to a link activation, so a script that follows
  // a link by itself is not treated as a click.
  const bool clicked = webkit_navigation_action_is_user_gesture(action) &&
                       webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // The second argument separates a navigation inside this view from a request to open a new
  // window.
  const NavigationStep step = w->channel_.navigation(uri, type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION, clicked);
  if (step == NavigationStep::allow) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The view never follows a link that is handed to the browser; it stays on its current page.
  webkit_policy_decision_ignore(decision);
  if (step == NavigationStep::open_in_browser) {
    GError* err = nullptr;
    // A failed launch is only logged, and the navigation stays ignored.
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
      log::warn(kTarget, "Failed to open an external address", {{"url", uri}, {"error", err ? err->message : "?"}});
      if (err) g_error_free(err);
    }
  }
  return TRUE;
}

// Commit notifies the channel through its static hook, while finish marks this window as loaded;
// any other event is logged as redirected.
void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) Channel::page_committed();
  if (event == WEBKIT_LOAD_FINISHED) static_cast<WebWindow*>(data)->loaded_ = true;
  // Start-up's timeline: the page's load steps beside the window's creation.
  log::debug(kTarget, "Page load", {{"step", event == WEBKIT_LOAD_STARTED     ? "started"
                                           : event == WEBKIT_LOAD_COMMITTED ? "committed"
                                           : event == WEBKIT_LOAD_FINISHED  ? "finished"
                                                                            : "redirected"}});
}

// Only logs the reason; returning FALSE leaves the event to the other handlers and to the default,
// and nothing here reloads the page.
gboolean WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  log::error(kTarget, "The web process ended unexpectedly",
             {{"reason", reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                         : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded memory limit"
                                                                              : "terminated by the API"}});
  return FALSE;
}

// The page hands over a PDF to print (the print preview's fallback when no PDF viewer opens it):
// the document itself goes to the printer chosen in the system's print dialog.
void WebWindow::on_print_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  // The page address can be absent, in which case an empty string is passed.
  const char* page = w->web_view_ ? webkit_web_view_get_uri(w->web_view_) : nullptr;
  // The channel decides whether the message is a printable document; when it returns none, nothing
  // is printed.
  auto document = w->channel_.print_document(read_print_message(webkit_javascript_result_get_js_value(message)),
                                             page ? page : "");
  if (!document) return;
  // The dialog's parent may be null if the window has already been destroyed.
  print_pdf(w->gtk_window(), std::move(*document));
}

// Gives the automation session the product name and the package version from the context. When the
// driver asks for a new view, it gets the existing one, so automation always drives this single
// window.
void WebWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  const auto& v = w->context_.package_info.version;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, w->context_.config.product_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                      static_cast<guint64>(v.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) { return static_cast<WebWindow*>(d)->web_view_; }), w);
  mark_automation_active();
  log::info(kTarget, "Automation session started");
}

// A window manager keeps the window within its size hints; where none does (a bare X server), a
// resize below the minimum is undone here, so the window never shrinks below its opening size.
gboolean WebWindow::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  // Only the first configured window's minimum size is enforced here.
  const auto& windows = static_cast<WebWindow*>(data)->context_.config.windows;
  if (windows.empty() || !windows.front().min_size) return FALSE;
  const auto min = *windows.front().min_size;
  // A size that is short in either dimension is corrected in that dimension alone: with a minimum
  // of 800x600, an event of 700x650 is resized to 800x650.
  if (event->width < min.width || event->height < min.height) {
    // Straight to the X window: GTK would drop a request equal to the last size it asked for.
    if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
      gdk_window_resize(gdk, std::max(event->width, min.width), std::max(event->height, min.height));
    }
  }
  // FALSE lets GTK handle the configure event as usual, even after a correction has been made.
  return FALSE;
}

// Expects tightly packed 8-bit RGBA with alpha and a row stride of width*4, so a 32x32 icon needs
// 4096 bytes. g_bytes_new copies the pixels and the pixbuf keeps the bytes, so dropping the local
// reference is fine.
GdkPixbuf* icon_pixbuf(const context::WindowIcon& icon) {
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  return pb;
}

// Adds the script to the top frame only, with no allow or block lists; it runs at document start,
// before any script of the page's own.
void add_script(WebKitUserContentManager* content, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// Until the page draws (its web process takes a while to start), the window and the view show
// the violet of the splash's backdrop, the first screen the page draws, rather than a plain
// dark colour. The page covers it from its first frame on: every start-up screen lays its own
// backdrop over the whole window, and the editor's page has an opaque background.
void paint_backdrop(GtkWidget* window, WebKitWebView* view) {
  // The same colour as the CSS rule below, given as fractions of 255.
  static constexpr GdkRGBA kBackdrop{0x3b / 255.0, 0x16 / 255.0, 0x68 / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &kBackdrop);
  GtkCssProvider* backdrop = gtk_css_provider_new();
  // At application priority, this rule overrides the theme's window background.
  gtk_css_provider_load_from_data(backdrop, "window { background-color: #3b1668; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(backdrop),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(backdrop);
}

// Maps the window config onto GTK calls. Size hints and the default size take effect when the
// window is first shown, which is why open() calls this before showing it.
void apply_window_config(GtkWindow* window, const context::WindowConfig& wc) {
  gtk_window_set_title(window, wc.title.c_str());
  gtk_window_set_default_size(window, wc.width, wc.height);
  if (wc.min_size || wc.max_size) {
    // Zero-initialised, since GTK only reads the fields whose hint bits are set in the mask.
    GdkGeometry g{};
    int mask = 0;
    if (wc.min_size) {
      g.min_width = wc.min_size->width;
      g.min_height = wc.min_size->height;
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (wc.max_size) {
      g.max_width = wc.max_size->width;
      g.max_height = wc.max_size->height;
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &g, static_cast<GdkWindowHints>(mask));
  }
  if (wc.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // The window is moved only when both coordinates are given; a lone x or a lone y is ignored.
  if (wc.x && wc.y) gtk_window_move(window, *wc.x, *wc.y);
  gtk_window_set_resizable(window, wc.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(window, wc.decorations ? TRUE : FALSE);
  // Without it, the window manager shows no close button, although the page can still close the
  // window.
  gtk_window_set_deletable(window, wc.closable ? TRUE : FALSE);
  gtk_window_set_keep_above(window, wc.always_on_top ? TRUE : FALSE);
  gtk_window_set_keep_below(window, wc.always_on_bottom ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(window, wc.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_accept_focus(window, wc.focusable ? TRUE : FALSE);
  gtk_window_set_focus_on_map(window, wc.focus ? TRUE : FALSE);
}

// Builds the window in dependency order: loop, storage, web context with its scheme, settings and
// content manager, view, and window. It then starts loading and shows the window if asked to. The
// order matters because the handlers connected along the way all rely on state set up before them.
ShellResult<void> WebWindow::open(const WindowSetup& setup) {
  // Only the first configured window is opened.
  const context::WindowConfig& wc = context_.config.windows.front();
  // Created first, because the destroy handler, run() and quit() all use it.
  loop_ = g_main_loop_new(nullptr, FALSE);
  // Answers whose page stopped taking them go after the idle time, whatever else happens.
  static const bool dropping = [] {
    g_timeout_add_seconds_full(
        G_PRIORITY_LOW, 5,
        [](gpointer) -> gboolean {
          parcels().drop_idle();
          return G_SOURCE_CONTINUE;
        },
        nullptr, nullptr);
    return true;
  }();
  (void)dropping;

  // The webview keeps its local storage and caches in the application's own folders.
  std::string data_dir = std::string(g_get_user_data_dir()) + "/" + context_.config.identifier;
  // Its cache lies beside the application's cache folder, not in it: that folder is open to the
  // page's file service, and the webview's own stores are not the page's to read or change.
  const std::string app_cache = std::string(g_get_user_cache_dir()) + "/" + context_.config.identifier;
  // With an identifier of "app", the cache ends up in ~/.cache/app.webview, beside ~/.cache/app
  // rather than inside it.
  std::string cache_dir = app_cache + ".webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  // The web context keeps the data manager, so the local reference is dropped.
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  std::string scheme(context::APP_SCHEME);
  // The window itself is the handler's data, with no destroy notify.
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), on_scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // Marking the scheme secure makes the page a secure context; enabling CORS lets the page fetch
  // from its own scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  // WebDriver can only attach to a web view created as controlled by automation.
  if (setup.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  // Developer tools and JavaScript follow the config; scripts cannot open windows, swipe gestures
  // do not move back or forward, and media may play without a gesture.
  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-developer-extras", wc.devtools ? TRUE : FALSE, "enable-javascript",
               wc.javascript_enabled ? TRUE : FALSE, "javascript-can-open-windows-automatically", FALSE,
               "enable-back-forward-navigation-gestures", FALSE, "media-playback-requires-user-gesture", FALSE,
               nullptr);
  // The page is our own: its start-up sound may play before the user has touched anything.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The signal's detail is the handler's name, so this callback only receives print messages.
  const std::string print_signal = std::string("script-message-received::") + PRINT_MESSAGE_HANDLER;
  g_signal_connect(content, print_signal.c_str(), G_CALLBACK(on_print_message), this);
  webkit_user_content_manager_register_script_message_handler(content, PRINT_MESSAGE_HANDLER);
  // Parcel messages use the with-reply signal, so the page can await an answer from
  // on_parcel_message.
  const std::string parcel_signal = std::string("script-message-with-reply-received::") + PARCEL_MESSAGE_HANDLER;
  g_signal_connect(content, parcel_signal.c_str(), G_CALLBACK(on_parcel_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, PARCEL_MESSAGE_HANDLER, nullptr);
  // The bridge script is added before the print-signing script.
  add_script(content, setup.bridge_script);
  add_script(content, setup.print_signing_script);

  // Built with g_object_new because the web context, the content manager, the policies and the
  // automation flag can only be set when the view is constructed.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "settings", settings,
                                            "user-content-manager", content, "website-policies", policies,
                                            "is-controlled-by-automation", setup.automation ? TRUE : FALSE, nullptr));
  // The view holds its own references to these three objects, so the local ones are released.
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(content);
  web_view_ = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  // A page's window.close() destroys the widget, which runs the destroy handler below.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer d) {
                     auto* w = static_cast<WebWindow*>(d);
                     if (w->window_ && !w->closed_) gtk_widget_destroy(w->window_);
                   }),
                   this);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return tl::unexpected(ShellError{ShellError::Kind::WindowCreationFailed, "gtk_window_new failed"});
  window_ = window;
  apply_window_config(GTK_WINDOW(window), wc);
  // A null pixbuf leaves the window without an icon.
  if (GdkPixbuf* icon = icon_pixbuf(context_.default_window_icon)) {
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }
  paint_backdrop(window, web_view_);
  gtk_container_add(GTK_CONTAINER(window), view);
  // The widget and its child view are gone once this runs, so the pointers are cleared, closed_ is
  // set and a running loop is stopped, which makes run() return.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     auto* w = static_cast<WebWindow*>(d);
                     w->closed_ = true;
                     w->window_ = nullptr;
                     w->web_view_ = nullptr;
                     if (w->loop_ && g_main_loop_is_running(w->loop_)) g_main_loop_quit(w->loop_);
                   }),
                   this);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);

  // With wc.url set to "index.html", this loads app_origin() followed by "/index.html".
  std::string url = app_origin() + "/" + wc.url;
  webkit_web_view_load_uri(web_view_, url.c_str());
  // A hidden window still loads its page; maximise and fullscreen only apply when the window is
  // shown.
  if (wc.visible) {
    gtk_widget_show_all(window);
    if (wc.maximized) gtk_window_maximize(GTK_WINDOW(window));
    if (wc.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  }
  log::debug(kTarget, "Window created", {{"label", wc.label}, {"url", url}, {"automation", setup.automation ? "on" : "off"}});
  return {};
}

// Runs the default main context until done() holds or the timeout fires, then returns done()
// evaluated afresh; a zero or negative timeout is raised to 1 ms.
bool WebWindow::iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  bool timed_out = false;
  guint timer = g_timeout_add(static_cast<guint>(std::max<long long>(1, timeout.count())),
                              [](gpointer p) -> gboolean {
                                *static_cast<bool*>(p) = true;
                                return G_SOURCE_REMOVE;
                              },
                              &timed_out);
  while (!done() && !timed_out) g_main_context_iteration(nullptr, TRUE);
  // A timer that has fired has already removed itself by returning G_SOURCE_REMOVE. A pending one
  // must be removed here, since it points at timed_out on this stack frame.
  if (!timed_out) g_source_remove(timer);
  return done();
}

// Runs the body as an async function with no arguments. The text of the resolved value, or the
// error message, is passed to done, which is called once from the main loop.
void WebWindow::call_script(std::string_view function_body, std::function<void(Result<std::string>)> done) {
  const std::string body(function_body);
  // The callback crosses the C API as a heap pointer and is freed exactly once, by the unique_ptr
  // in the completion.
  auto* keep = new std::function<void(Result<std::string>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      web_view_, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer p) {
        std::unique_ptr<std::function<void(Result<std::string>)>> finish(
            static_cast<std::function<void(Result<std::string>)>*>(p));
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &err);
        if (!v) {
          Result<std::string> failed = fail(std::string(err ? err->message : "unknown error"));
          if (err) g_error_free(err);
          return (*finish)(std::move(failed));
        }
        char* text = jsc_value_to_string(v);
        // A value with no text form is reported as "null".
        std::string value = text ? text : "null";
        g_free(text);
        g_object_unref(v);
        (*finish)(std::move(value));
      },
      keep);
}

}  // namespace

// If open() fails, the unique_ptr destroys the half-built window, and its destructor releases
// whatever open() had already created.
ShellResult<std::unique_ptr<Window>> open_window(WindowSetup setup) {
  auto window = std::make_unique<WebWindow>(*setup.context, *setup.channel);
  if (auto opened = window->open(setup); !opened) return tl::unexpected(opened.error());
  return std::unique_ptr<Window>(std::move(window));
}

// Assumes the app's window is the WebWindow that open_window made.
GtkWindow* window_of(const App& app) { return static_cast<const WebWindow&>(app.window()).gtk_window(); }
WebKitWebView* web_view_of(const App& app) { return static_cast<const WebWindow&>(app.window()).web_view(); }

}  // namespace pagemint::shell::gtk
