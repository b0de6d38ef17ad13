// The context thread: builds the compiled-in application context on a named
// thread with 8 MiB of stack while start-up waits for it, and hands the
// context back through a slot that the two threads share.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>

#include "context/context.hpp"

namespace fairwind {

inline constexpr std::size_t kContextThreadStackSize = 8 * 1024 * 1024;
// Linux keeps at most 15 bytes of a thread name.
inline constexpr char kContextThreadName[] = "gen-app-context";

struct ContextSlot {
  std::atomic<std::size_t> holders{1};
  std::optional<AppContext> content;

  // Slots alive in the process; start-up leaves none behind.
  static std::size_t live_count();
  ContextSlot();
  ~ContextSlot();
  ContextSlot(const ContextSlot&) = delete;
  ContextSlot& operator=(const ContextSlot&) = delete;
};

// One holder's share of a slot. The last share released destroys the slot
// with whatever it still holds.
class SlotShare {
 public:
  SlotShare() = default;
  // A new slot with one share (the caller's).
  static SlotShare create();
  // A further share of the same slot.
  SlotShare share() const;
  SlotShare(SlotShare&& other) noexcept;
  SlotShare& operator=(SlotShare&& other) noexcept;
  ~SlotShare();

  ContextSlot* operator->() const { return slot_; }
  void release();

 private:
  explicit SlotShare(ContextSlot* slot) : slot_(slot) {}
  ContextSlot* slot_ = nullptr;
};

using ContextBuilder = std::function<AppContext(EmbeddedAssets)>;

struct ContextThread {
  pthread_t handle{};
  SlotShare share;
};

// Creates the slot and the thread; the thread runs `builder` (the real
// build_app_context unless a test passes another). Failing to create the
// thread is fatal.
ContextThread spawn_context_thread(EmbeddedAssets assets, ContextBuilder builder = build_app_context);

// Waits for the thread's end and takes the context out of the slot.
AppContext join_context_thread(ContextThread thread);

}  // namespace fairwind
