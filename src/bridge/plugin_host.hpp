// What a shell holds for the plug-ins: the command table that its page bridge
// consults, and the one plug-in service that must hear when windows come and
// go and when the program ends (the window-state keeper). Start-up fills it
// before the shell is built; the shell only tells it what happens.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/plugin_table.hpp"
#include "shell/shell.hpp"

namespace fairwind {

// Told by the shell on its main thread (the headless shell: on the calling
// thread): after a window was created, before a window closes, and when the
// program ends while its windows still exist.
class WindowObserver {
 public:
  virtual ~WindowObserver() = default;
  virtual void window_created(Shell& shell, const WindowSettings& settings) = 0;
  virtual void window_closing(Shell& shell, std::string_view label) = 0;
  virtual void program_exiting(Shell& shell) = 0;
};

struct PluginHost {
  PluginTable commands;
  // Set before any window exists; null: nobody is told.
  std::shared_ptr<WindowObserver> window_observer;

  void window_created(Shell& shell, const WindowSettings& settings) const;
  void window_closing(Shell& shell, std::string_view label) const;
  void program_exiting(Shell& shell) const;
};

}  // namespace fairwind
