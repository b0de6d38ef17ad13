// What a shell holds for the plug-ins: the command table that its page bridge
// consults, the plug-in services that must hear when windows come and go,
// when pages go and when the program ends, and the budgets that the plug-ins
// and the shell's own windows draw on together. Start-up fills it before the
// shell is built; the shell only tells it what happens.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

// Told, on the same thread, when the document of a page (by the label of its
// web view) has gone: a reload, a navigation, its window closed. What the
// service held for that document goes with it.
class PageObserver {
 public:
  virtual ~PageObserver() = default;
  virtual void page_gone(std::string_view page) = 0;
};

// How many addresses one page may hand to the player's programs (browser,
// mail program) a minute, whichever way it does it: shell.open, or a link,
// form, script navigation or redirect that its window hands to the browser.
inline constexpr std::size_t kMaxOpeningsPerMinute = 10;

// The openings of each page in the last minute. It is kept across reloads, so
// a page that reloads itself gets no fresh minute. Thread-safe.
class OpeningBudget {
 public:
  // Counts one opening of `page` at `now`; false when the page had its
  // openings of the minute already.
  [[nodiscard]] bool take(std::string_view page, std::chrono::steady_clock::time_point now);

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<std::chrono::steady_clock::time_point>, std::less<>> recent_;
};

struct PluginHost {
  PluginTable commands;
  // Set before any window exists; null: nobody is told.
  std::shared_ptr<WindowObserver> window_observer;
  // Services that hold things for pages; set before any window exists.
  std::vector<std::shared_ptr<PageObserver>> page_observers;
  // What shell.open and the windows' hand-overs to the browser draw on.
  std::shared_ptr<OpeningBudget> openings = std::make_shared<OpeningBudget>();

  void window_created(Shell& shell, const WindowSettings& settings) const;
  void window_closing(Shell& shell, std::string_view label) const;
  void program_exiting(Shell& shell) const;
  void page_gone(std::string_view page) const;
};

}  // namespace fairwind
