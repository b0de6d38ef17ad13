// The nine scripts of the global script interface that every page gets: the
// core interface first, then one per plug-in.
#pragma once

#include <array>
#include <string_view>

namespace fairwind {

inline constexpr std::size_t kPageScriptCount = 9;

enum class PageScript : std::size_t {
  Core,
  Autostart,
  GlobalShortcut,
  Notification,
  Process,
  Shell,
  Store,
  Updater,
  WindowState,
};

const std::array<std::string_view, kPageScriptCount>& global_api_scripts();

}  // namespace fairwind
