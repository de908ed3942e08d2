#pragma once
// Routes the records that GLib, GTK and WebKitGTK write through GLib's logging into our
// process-wide subscriber (util/log.hpp), under the same filter. Their target is
// "glib::<log domain>" ("glib::Gtk", "glib::GLib-GObject", "glib::WebKit"; "glib" without a
// domain), so a directive such as "glib=error" quiets them all.
//
// Levels: ERROR and CRITICAL become ERROR, WARNING becomes WARN, MESSAGE and INFO become INFO,
// DEBUG becomes DEBUG. (GLib still aborts after an ERROR record, as it always does.)

namespace pagemint::shell::gtk {

// Installs the routing once per process; later calls do nothing. Call right after the logger.
void route_platform_logs();

}  // namespace pagemint::shell::gtk
