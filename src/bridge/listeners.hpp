// The event listeners that pages have registered, per web view.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fairwind {

// What one page may listen to at a time, over all its events.
inline constexpr std::size_t kMaxListenersPerPage = 1024;

// Thread-safe.
class PageListeners {
 public:
  struct Target {
    std::string webview;
    std::vector<std::uint64_t> ids;
  };

  // Why not when the page holds kMaxListenersPerPage already.
  [[nodiscard]] std::expected<void, std::string> add(std::string_view webview, std::string_view event,
                                                     std::uint64_t id);
  bool remove(std::string_view webview, std::string_view event, std::uint64_t id);
  // A page that navigates away or closes loses its listeners.
  void clear(std::string_view webview);
  // The web views listening for `event` (all, or only `webview`) with their ids.
  std::vector<Target> targets(std::string_view event, std::string_view only_webview = {}) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::string, std::vector<std::uint64_t>, std::less<>>, std::less<>> listeners_;
};

}  // namespace fairwind
