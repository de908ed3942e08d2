#pragma once
// The GTK and WebKitGTK backend of the shell (platform.hpp), on POSIX. Only this folder knows
// GTK, WebKitGTK, GLib and the POSIX calls; its own tests reach the widgets through here.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/app.hpp"
#include "shell/channel.hpp"
#include "shell/gtk/environment.hpp"
#include "shell/platform.hpp"

namespace pagemint::shell::gtk {

// The window and webview of a running App.
GtkWindow* window_of(const App& app);
WebKitWebView* web_view_of(const App& app);

// Opens the GTK window with its webview for the app's page (window.cpp).
ShellResult<std::unique_ptr<Window>> open_window(WindowSetup setup);

// Takes one request of the app's scheme (scheme.cpp): a large embedded file is streamed here,
// everything else goes to the channel.
void on_scheme_request(Channel& channel, const context::AppContext& context, WebKitURISchemeRequest* request,
                       WebKitWebView* app_view);
// The bridge takes the next part of a held answer through a message with a reply.
gboolean on_parcel_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer);

// The dialog service's commands (dialog.cpp).
void run_dialog(const context::Permissions& permissions, std::string_view command, services::Args args, Reply reply);

}  // namespace pagemint::shell::gtk
