#include "bridge/plugin_host.hpp"

namespace fairwind {

void PluginHost::window_created(Shell& shell, const WindowSettings& settings) const {
  if (window_observer) window_observer->window_created(shell, settings);
}

void PluginHost::window_closing(Shell& shell, std::string_view label) const {
  if (window_observer) window_observer->window_closing(shell, label);
}

void PluginHost::program_exiting(Shell& shell) const {
  if (window_observer) window_observer->program_exiting(shell);
}

}  // namespace fairwind
