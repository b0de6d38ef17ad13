/*
 * Implements the per-page sliding one-minute limit on openings, and passes window and page events
 * from the shell on to the plug-in services held in PluginHost.
 */
#include "bridge/plugin_host.hpp"

namespace fairwind {

bool OpeningBudget::take(std::string_view page, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  // A page not seen before gets an empty entry; take() removes only old times, never a page's
  // entry.
  auto& times = recent_[std::string(page)];
  // Times a full minute old or older drop out, so the window slides: with openings at 0s to 9s, an
  // eleventh at 30s is refused, while one at 60s is allowed because the 0s entry has fallen out.
  std::erase_if(times, [now](auto at) { return now - at >= std::chrono::minutes(1); });
  if (times.size() >= kMaxOpeningsPerMinute) return false;
  times.push_back(now);
  return true;
}

void PluginHost::window_created(Shell& shell, const WindowSettings& settings) const {
  // With no observer set, the window events reach nobody.
  if (window_observer) window_observer->window_created(shell, settings);
}

void PluginHost::window_closing(Shell& shell, std::string_view label) const {
  if (window_observer) window_observer->window_closing(shell, label);
}

void PluginHost::program_exiting(Shell& shell) const {
  if (window_observer) window_observer->program_exiting(shell);
}

void PluginHost::page_gone(std::string_view page) const {
  // Every page observer hears of it, in the order of page_observers.
  for (const auto& observer : page_observers) observer->page_gone(page);
}

}  // namespace fairwind
