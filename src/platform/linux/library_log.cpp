/*
 * Routes GLib's structured log records into the program's log. The writer, installed by
 * route_library_logs, takes each record's domain and message, maps the domain to a target and
 * GLib's level to the program's, and writes only when that pair is enabled; errors keep GLib's
 * default writer. Complaints about the "disabled:" address drop to debug once
 * session_bus_disabled_by_us has run.
 */
#include "platform/linux/library_log.hpp"

#include <atomic>
#include <mutex>

namespace fairwind::linux_shell {
namespace {

std::atomic<bool> bus_disabled{false};

GLogWriterOutput write_library_record(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  // An error ends the process right after: it keeps GLib's own words and
  // always shows.
  if ((level & G_LOG_LEVEL_ERROR) != 0) return g_log_writer_default(level, fields, count, nullptr);
  const char* domain = nullptr;
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key(fields[i].key);
    // Only a negative length (a NUL-terminated string) is read as the domain; a sized one leaves
    // it null, so the target falls back to GLib.
    if (key == "GLIB_DOMAIN" && fields[i].length < 0) {
      domain = static_cast<const char*>(fields[i].value);
    } else if (key == "MESSAGE") {
      const auto* text = static_cast<const char*>(fields[i].value);
      message = fields[i].length < 0 ? std::string_view(text) : std::string_view(text, fields[i].length);
    }
  }
  const std::string target = library_log_target(domain);
  const log::Level ours = library_log_level(level, message);
  if (log::enabled(target, ours)) log::write(ours, target, message);
  // Handled even when filtered out, so GLib prints nothing of its own.
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

log::Level library_log_level(GLogLevelFlags level, std::string_view message) {
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
    // The message is checked with curly and with straight quotes; a warning naming "disabled:" is
    // Debug only after the flag is set, else Warn.
    const bool about_our_address = message.find("\u201Cdisabled:\u201D") != std::string_view::npos ||
                                   message.find("\"disabled:\"") != std::string_view::npos;
    return bus_disabled.load() && about_our_address ? log::Level::Debug : log::Level::Warn;
  }
  if ((level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) != 0) return log::Level::Info;
  return log::Level::Debug;
}

std::string library_log_target(const char* domain) {
  // A null or empty domain gives "GLib"; "Gtk" stays "Gtk".
  return domain != nullptr && *domain != '\0' ? std::string(domain) : std::string("GLib");
}

void session_bus_disabled_by_us() { bus_disabled.store(true); }

void route_library_logs() {
  static std::once_flag installed;
  std::call_once(installed, [] { g_log_set_writer_func(write_library_record, nullptr, nullptr); });
}

}  // namespace fairwind::linux_shell
