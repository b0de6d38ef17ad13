// The libraries' records reach the program's log with their domain, warnings
// and criticals as warnings, so the default level keeps them off a player's
// standard error.
#include "platform/linux/library_log.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace fairwind::linux_shell {
namespace {

using Level = log::Level;

TEST(LibraryLog, RecordsKeepTheirDomainAndAWarningIsAWarning) {
  route_library_logs();
  const struct {
    const char* domain;
    GLogLevelFlags level;
    const char* message;
    test::CapturedRecord expected;
  } cases[] = {
      {"libsoup",
       G_LOG_LEVEL_WARNING,
       "Could not write the cache file: No space left on device",
       {Level::Warn, "libsoup", "Could not write the cache file: No space left on device"}},
      {"Gtk",
       G_LOG_LEVEL_CRITICAL,
       "gtk_widget_get_scale_factor: assertion failed",
       {Level::Warn, "Gtk", "gtk_widget_get_scale_factor: assertion failed"}},
      {"GLib-GIO", G_LOG_LEVEL_MESSAGE, "a message", {Level::Info, "GLib-GIO", "a message"}},
      {nullptr, G_LOG_LEVEL_INFO, "no domain", {Level::Info, "GLib", "no domain"}},
      {"Gdk", G_LOG_LEVEL_DEBUG, "chatter", {Level::Debug, "Gdk", "chatter"}},
  };
  for (const auto& c : cases) {
    test::CapturedLog logs;
    g_log(c.domain, c.level, "%s", c.message);
    ASSERT_EQ(logs.records().size(), 1u) << c.message;
    EXPECT_EQ(logs.records()[0], c.expected);
  }
  // At the default level (errors only) none of them is written.
  test::CapturedLog quiet("");
  for (const auto& c : cases) g_log(c.domain, c.level, "%s", c.message);
  EXPECT_TRUE(quiet.records().empty());
}

TEST(LibraryLog, ComplaintsAboutTheBusAddressTheProgramSetAreDebugRecords) {
  const std::string about_ours =
      "Unable to get the session bus: Unknown or unsupported transport \u201Cdisabled\u201D for address "
      "\u201Cdisabled:\u201D";
  EXPECT_EQ(library_log_level(G_LOG_LEVEL_WARNING, about_ours), Level::Warn);
  session_bus_disabled_by_us();
  EXPECT_EQ(library_log_level(G_LOG_LEVEL_WARNING, about_ours), Level::Debug);
  EXPECT_EQ(library_log_level(G_LOG_LEVEL_WARNING, "Unable to get the session bus: timed out"), Level::Warn);
}

}  // namespace
}  // namespace fairwind::linux_shell
