/*
 * Installs a GLib structured log writer that picks each record's domain and message fields, maps
 * GLib's level flags to the logger's levels and emits the record under a "glib" target, but only
 * when the logger enables that level and target. Every record is reported as handled, so GLib
 * prints nothing of its own.
 */
#include "shell/gtk/platform_log.hpp"

#include <mutex>
#include <string>

#include <glib.h>

#include "util/log.hpp"

namespace pagemint::shell::gtk {

namespace {

// Flags are checked from most to least severe, so a record with several bits takes the highest.
// DEBUG and unknown bits become debug.
log::Level level_of(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return log::Level::error;
  if (flags & G_LOG_LEVEL_WARNING) return log::Level::warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return log::Level::info;
  return log::Level::debug;
}

std::string field_text(const GLogField& f) {
  if (!f.value) return {};
  // A negative length marks text that ends with a nul.
  if (f.length < 0) return std::string(static_cast<const char*>(f.value));
  return std::string(static_cast<const char*>(f.value), static_cast<std::size_t>(f.length));
}

GLogWriterOutput writer(GLogLevelFlags flags, const GLogField* fields, gsize n_fields, gpointer) {
  std::string domain, message;
  for (gsize i = 0; i < n_fields; ++i) {
    std::string_view key = fields[i].key;
    if (key == "GLIB_DOMAIN") domain = field_text(fields[i]);
    else if (key == "MESSAGE") message = field_text(fields[i]);
  }
  std::string target = domain.empty() ? std::string("glib") : "glib::" + domain;
  log::Level level = level_of(flags);
  if (log::enabled(level, target)) log::emit(level, target, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_platform_logs() {
  // call_once keeps first calls that race from installing the writer twice.
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(writer, nullptr, nullptr); });
}

}  // namespace pagemint::shell::gtk
