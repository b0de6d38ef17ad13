// The events of a game that the page must hear of, although they may come
// before it listens: a program restarted on the end-of-game screen builds that
// game's result before the main window's page has loaded. Until the main page
// listens for such an event, the event is held rather than sent to nobody, and
// it is handed to the page when the page's first listener of it registers.
// Thread-safe.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"

namespace fairwind {

// Held at most, the oldest dropped first: a page that never listens for an
// event must not make the program keep it for ever.
inline constexpr std::size_t kMaxHeldPageEvents = 64;

class HeldPageEvents {
 public:
  // Emits the event to the pages, or holds it while the main page has not
  // listened for it yet.
  void emit(Shell& shell, std::string_view event, const nlohmann::json& payload);
  // The same for a payload written as JSON text (its members in their order).
  void emit_text(Shell& shell, std::string_view event, std::string payload_json);

  // The main page listens for `event` from now on: what was held for it goes
  // to that page alone, oldest first; later events of that name go out at
  // once, to every page.
  void release_to_main_page(Shell& shell, std::string_view event);

 private:
  // Under the lock: whether the event is held rather than sent now.
  bool hold(std::string_view event, const std::function<nlohmann::json()>& payload);

  std::mutex mutex_;
  std::set<std::string, std::less<>> listened_;
  std::deque<std::pair<std::string, nlohmann::json>> held_;
};

// Emits through `held` when there is one; straight to the shell otherwise.
void emit_game_event(Shell& shell, HeldPageEvents* held, std::string_view event, const nlohmann::json& payload);
void emit_game_event_text(Shell& shell, HeldPageEvents* held, std::string_view event, std::string payload_json);

}  // namespace fairwind
