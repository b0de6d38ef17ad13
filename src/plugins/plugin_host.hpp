// What a shell holds for the plug-ins: the command table that its page bridge
// consults, and the window-state keeper that it tells when windows come and go
// and when the program ends.
#pragma once

#include <memory>
#include <vector>

#include "bridge/page_bridge.hpp"
#include "plugins/environment.hpp"
#include "plugins/window_state.hpp"

namespace fairwind {

struct PluginHost {
  PluginTable commands;
  // Set while the shell is made, before any window exists; null: window
  // states are neither restored nor recorded.
  std::shared_ptr<WindowStateKeeper> window_state;

  void window_created(Shell& shell, const WindowSettings& settings) const;
  void window_closing(Shell& shell, std::string_view label) const;
  void program_exiting(Shell& shell) const;
};

// Registers the services of the plug-ins that start-up lists, with their
// settings: shell, process, notification, store, autostart and window-state.
// Other names (the updater brings its own handler) are left to their owners.
void install_program_plugins(PluginHost& host, const std::vector<PluginSpec>& plugins,
                             const PluginEnvironment& environment);

}  // namespace fairwind
