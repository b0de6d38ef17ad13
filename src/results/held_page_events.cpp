/*
 * Keeps a game's events back until the main page listens for them. Both emit paths take one lock
 * and ask hold whether the event's name is still unlistened; if so, the payload is queued in
 * arrival order, and otherwise it goes straight to the shell. release_to_main_page marks a name as
 * listened under the same lock and flushes that name's queued events to the main window. The free
 * functions use the held path only when a HeldPageEvents is supplied.
 */
#include "results/held_page_events.hpp"

#include "log/log.hpp"
#include "shell/window_labels.hpp"

namespace fairwind {
namespace {

constexpr std::string_view kTarget = "fairwind_desktop::results";

}  // namespace

// The payload comes as a function so it is built only when the event is actually held. When the
// queue is at kMaxHeldPageEvents, the front entry is dropped, whatever its name, before the new
// one is appended.
bool HeldPageEvents::hold(std::string_view event, const std::function<nlohmann::json()>& payload) {
  if (listened_.contains(event)) return false;
  if (held_.size() >= kMaxHeldPageEvents) {
    log::warn(kTarget, "the page has not listened for {} yet; the oldest held event ({}) is dropped", event,
              held_.front().first);
    held_.pop_front();
  }
  held_.emplace_back(std::string(event), payload());
  return true;
}

void HeldPageEvents::emit(Shell& shell, std::string_view event, const nlohmann::json& payload) {
  std::lock_guard lock(mutex_);
  // Emitting only posts, so it may happen under the lock: an event is either
  // held or sent, never both, whenever the page starts to listen.
  if (!hold(event, [&] { return payload; })) (void)shell.emit(event, payload);
}

void HeldPageEvents::emit_text(Shell& shell, std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  // Parsing without exceptions means a malformed text is held as nlohmann's discarded value
  // instead of throwing under the lock; text that is sent now is passed on unparsed.
  if (!hold(event, [&] { return nlohmann::json::parse(payload_json, nullptr, false); }))
    (void)shell.emit_text(event, std::move(payload_json));
}

void HeldPageEvents::release_to_main_page(Shell& shell, std::string_view event) {
  std::lock_guard lock(mutex_);
  // The name is marked before flushing, so a second call for the same name finds nothing held and
  // sends nothing.
  listened_.emplace(event);
  // Held events of other names stay queued in their order; only entries of this name are sent and
  // erased.
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->first != event) {
      ++it;
      continue;
    }
    (void)shell.emit_to(kMainWindow, event, it->second);
    it = held_.erase(it);
  }
}

void emit_game_event(Shell& shell, HeldPageEvents* held, std::string_view event, const nlohmann::json& payload) {
  if (held != nullptr) {
    held->emit(shell, event, payload);
    return;
  }
  (void)shell.emit(event, payload);
}

void emit_game_event_text(Shell& shell, HeldPageEvents* held, std::string_view event, std::string payload_json) {
  if (held != nullptr) {
    held->emit_text(shell, event, std::move(payload_json));
    return;
  }
  (void)shell.emit_text(event, std::move(payload_json));
}

}  // namespace fairwind
