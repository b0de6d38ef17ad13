/*
 * Keeps the plug-in handlers by group name behind one mutex, so registration and lookup may run on
 * different threads.
 */
#include "bridge/plugin_table.hpp"

namespace fairwind {

void PluginTable::register_plugin(std::string group, PluginHandler handler) {
  std::lock_guard lock(mutex_);
  handlers_[std::move(group)] = std::move(handler);
}

PluginHandler PluginTable::find(std::string_view group) const {
  std::lock_guard lock(mutex_);
  const auto it = handlers_.find(group);
  // Returns a copy, so the caller can run the handler after the lock is released even if a later
  // registration replaces the entry.
  return it == handlers_.end() ? PluginHandler{} : it->second;
}

}  // namespace fairwind
