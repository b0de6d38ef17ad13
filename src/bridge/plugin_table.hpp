// The plug-ins' page commands, by group, as the page bridge consults them.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/caller.hpp"
#include "shell/shell.hpp"

namespace fairwind {

// Serves the commands of one plug-in group ("store", "process", ...) once the
// access rule has allowed them. `command` is the part after "|". The handler
// answers the invocation exactly once, from any thread; one that lets its last
// copy go unanswered leaves the page with a rejection.
using PluginHandler = std::function<void(Shell&, const PageCaller&, std::string_view command, Invocation)>;

// Held by a shell for the life of its pages. Thread-safe: pages call from the
// main thread while start-up may still add.
class PluginTable {
 public:
  // A later registration of the same group replaces the earlier one.
  void register_plugin(std::string group, PluginHandler handler);
  // The handler of `group`, empty when none is registered.
  [[nodiscard]] PluginHandler find(std::string_view group) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, PluginHandler, std::less<>> handlers_;
};

}  // namespace fairwind
