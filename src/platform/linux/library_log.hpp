// The libraries' own log records (GLib, GTK, GIO, libsoup, the web engine's
// UI side) go through the program's log with their domain as the target,
// instead of as raw lines on standard error.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>

#include "log/log.hpp"

namespace fairwind::linux_shell {

// Installs the writer for the whole process; later calls do nothing.
void route_library_logs();

// The program has set the session bus's address to "disabled:" itself: the
// libraries' complaints that they cannot reach that bus are expected and
// written at debug level only.
void session_bus_disabled_by_us();

// The level of the program's log a library record of `level` is written at:
// warnings and criticals are warnings, messages and infos infos.
log::Level library_log_level(GLogLevelFlags level, std::string_view message = {});
// The target of a record of `domain` (absent: GLib's default domain).
std::string library_log_target(const char* domain);

}  // namespace fairwind::linux_shell
