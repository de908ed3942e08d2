/*
 * Checks that once route_platform_logs has run, GLib records reach the capture from
 * log::capture_for_testing. Each record becomes an event whose level is mapped from the GLib level
 * (warning to warn, message to info, critical to error). Its target is "glib::" plus the log
 * domain, or bare "glib" when there is no domain. The capture's filter string decides which events
 * are kept, per target as for other logs.
 */
#include <glib.h>

#include <gtest/gtest.h>

#include "shell/gtk/platform_log.hpp"
#include "util/log.hpp"

namespace pagemint::shell {
namespace {

TEST(PlatformLog, GLibRecordsReachOurSubscriber) {
  gtk::route_platform_logs();
  gtk::route_platform_logs();  // a second call changes nothing
  auto cap = log::capture_for_testing("info");
  g_log("Gtk", G_LOG_LEVEL_WARNING, "widget %s is odd", "x");
  g_log("WebKit", G_LOG_LEVEL_MESSAGE, "a message");
  g_log("GLib-GObject", G_LOG_LEVEL_CRITICAL, "a critical");
  g_log(nullptr, G_LOG_LEVEL_INFO, "no domain");
  g_log("Gtk", G_LOG_LEVEL_DEBUG, "filtered out at info");
  auto events = cap.events();
  // Five records, less the debug one that falls below the info filter, gives four.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].level, log::Level::warn);
  EXPECT_EQ(events[0].target, "glib::Gtk");
  EXPECT_EQ(events[0].message, "widget x is odd");
  EXPECT_EQ(events[1].level, log::Level::info);
  EXPECT_EQ(events[1].target, "glib::WebKit");
  EXPECT_EQ(events[2].level, log::Level::error);
  EXPECT_EQ(events[2].target, "glib::GLib-GObject");
  EXPECT_EQ(events[3].target, "glib");
}

TEST(PlatformLog, TheSameFilterApplies) {
  gtk::route_platform_logs();
  auto cap = log::capture_for_testing("warn,glib::Gtk=debug");
  g_log("Gtk", G_LOG_LEVEL_DEBUG, "shown");
  g_log("WebKit", G_LOG_LEVEL_MESSAGE, "hidden");
  // The structured API takes the same route to the subscriber.
  g_log_structured("Gtk", G_LOG_LEVEL_WARNING, "MESSAGE", "structured %d", 7);
  auto events = cap.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "shown");
  EXPECT_EQ(events[0].level, log::Level::debug);
  EXPECT_EQ(events[1].message, "structured 7");
}

}  // namespace
}  // namespace pagemint::shell
