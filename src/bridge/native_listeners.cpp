/*
 * Stores native handlers by increasing id under one mutex and hands out copies of the matching
 * handlers on request.
 */
#include "bridge/native_listeners.hpp"

namespace fairwind {

ListenerId NativeListeners::add(std::string event, EventHandler handler) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and only grow, so none is reused and the map's order is the order of addition.
  const ListenerId id = next_++;
  listeners_.emplace(id, std::make_pair(std::move(event), std::move(handler)));
  return id;
}

void NativeListeners::remove(ListenerId id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

std::vector<EventHandler> NativeListeners::handlers_of(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<EventHandler> handlers;
  for (const auto& [id, entry] : listeners_)
    if (entry.first == event) handlers.push_back(entry.second);
  return handlers;
}

}  // namespace fairwind
