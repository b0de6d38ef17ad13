/*
 * Keeps a map from web view to event name to listener ids, guarded by one mutex. add caps a page's
 * total and ignores duplicates, remove prunes emptied entries, clear drops a whole page, and
 * targets copies the ids out.
 */
#include "bridge/listeners.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace fairwind {

std::expected<void, std::string> PageListeners::add(std::string_view webview, std::string_view event,
                                                    std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto& page = listeners_[std::string(webview)];
  // Counted across every event of the page before the new id goes in, so the 1025th distinct id is
  // refused.
  std::size_t held = 0;
  for (const auto& [name, ids] : page) held += ids.size();
  auto& ids = page[std::string(event)];
  // A duplicate succeeds without being stored twice, and it is checked before the cap, so
  // re-adding an id at the limit still succeeds.
  if (std::find(ids.begin(), ids.end(), id) != ids.end()) return {};
  if (held >= kMaxListenersPerPage)
    return std::unexpected(fmt::format("the page listens {} times already, the most it may", kMaxListenersPerPage));
  ids.push_back(id);
  return {};
}

bool PageListeners::remove(std::string_view webview, std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto page = listeners_.find(webview);
  if (page == listeners_.end()) return false;
  auto entry = page->second.find(event);
  if (entry == page->second.end()) return false;
  auto& ids = entry->second;
  const auto it = std::find(ids.begin(), ids.end(), id);
  if (it == ids.end()) return false;
  ids.erase(it);
  // After the last removal, no key is left for the event or for the page.
  if (ids.empty()) page->second.erase(entry);
  if (page->second.empty()) listeners_.erase(page);
  return true;
}

void PageListeners::clear(std::string_view webview) {
  std::lock_guard lock(mutex_);
  if (auto page = listeners_.find(webview); page != listeners_.end()) listeners_.erase(page);
}

std::vector<PageListeners::Target> PageListeners::targets(std::string_view event, std::string_view only) const {
  std::lock_guard lock(mutex_);
  std::vector<Target> out;
  for (const auto& [webview, events] : listeners_) {
    if (!only.empty() && webview != only) continue;
    // Ids are copied so the caller can deliver after the lock is released.
    if (auto entry = events.find(event); entry != events.end()) out.push_back({webview, entry->second});
  }
  return out;
}

}  // namespace fairwind
