// The program's own listeners of events, which Shell::listen registers: every
// emitted event reaches them besides the pages.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace fairwind {

// Thread-safe. The handlers are handed out as copies, so a shell runs them
// without holding the table's lock and a handler may listen or unlisten.
class NativeListeners {
 public:
  ListenerId add(std::string event, EventHandler handler);
  void remove(ListenerId id);
  // The handlers listening for `event`, in the order they were added.
  std::vector<EventHandler> handlers_of(std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  std::map<ListenerId, std::pair<std::string, EventHandler>> listeners_;
  ListenerId next_ = 1;
};

}  // namespace fairwind
