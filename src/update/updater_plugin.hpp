// The updater plug-in as pages reach it through the page bridge:
// "plugin:updater|check", "download", "install" and "download_and_install".
// The plug-in remembers the update that the last check found and the package
// that was downloaded for it, so a page can check, show the notes, and then
// download and install in separate steps.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "bridge/command_group.hpp"
#include "bridge/plugin_table.hpp"
#include "update/updater.hpp"

namespace fairwind {

// Progress of a download, sent to the calling page's window for each piece
// received: {"chunkLength": n, "contentLength": n or null}.
inline constexpr std::string_view kDownloadProgressEvent = "updater:download-progress";

// Builds the handler from the configuration's "updater" settings (none when
// the configuration has no such entry) and the program's version. Every
// request runs as a pool task. Settings that cannot be used make every command
// reject with the reason.
PluginHandler make_updater_plugin(const std::optional<nlohmann::json>& settings, const SemVer& current_version,
                                  UpdaterOptions options = {});

// The plug-in as pages call it.
inline constexpr PageCommand kUpdaterCommands[] = {
    {"check"},
    {"download", kDownloadProgressEvent},
    {"download_and_install", kDownloadProgressEvent},
    {"install"},
};
inline constexpr CommandGroup kUpdaterGroup{"updater", "updater", kUpdaterCommands};

}  // namespace fairwind
