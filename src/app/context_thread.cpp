/*
 * Builds the AppContext on a separate pthread with kContextThreadStackSize of stack and hands it
 * back through a reference-counted ContextSlot. spawn_context_thread creates the slot with the
 * caller's share and passes a second share, the assets and the builder to the thread in a heap
 * StartPackage. The thread builds the context, stores it in the slot and drops its share.
 * join_context_thread waits for the thread, expects the caller's share to be the only one left,
 * moves the context out and releases the slot. live_slots counts the slots in existence for
 * live_count.
 */
#include "app/context_thread.hpp"

#include <cstring>
#include <memory>
#include <string>

#include "log/fatal.hpp"
#include "os/errno_text.hpp"

namespace fairwind {
namespace {

std::atomic<std::size_t> live_slots{0};

struct StartPackage {
  EmbeddedAssets assets;
  SlotShare share;
  ContextBuilder builder;
};

void context_thread_main(EmbeddedAssets assets, SlotShare share, const ContextBuilder& builder) {
  AppContext context = builder(std::move(assets));
  share->content.emplace(std::move(context));
  // Dropping the share here publishes the stored context through the release ordering in
  // SlotShare::release; the joiner then finds holders back at 1.
  share.release();
}

void* thread_entry(void* arg) {
  // Ownership passed through the void* is taken back here, so the package is freed when the thread
  // finishes.
  std::unique_ptr<StartPackage> package(static_cast<StartPackage*>(arg));
  // The name is a description only: a failure leaves the thread unnamed.
  pthread_setname_np(pthread_self(), kContextThreadName);
  context_thread_main(std::move(package->assets), std::move(package->share), package->builder);
  return nullptr;
}

}  // namespace

ContextSlot::ContextSlot() { live_slots.fetch_add(1, std::memory_order_relaxed); }
ContextSlot::~ContextSlot() { live_slots.fetch_sub(1, std::memory_order_relaxed); }
std::size_t ContextSlot::live_count() { return live_slots.load(std::memory_order_relaxed); }

SlotShare SlotShare::create() { return SlotShare(std::make_unique<ContextSlot>().release()); }

SlotShare SlotShare::share() const {
  slot_->holders.fetch_add(1, std::memory_order_relaxed);
  return SlotShare(slot_);
}

SlotShare::SlotShare(SlotShare&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}

SlotShare& SlotShare::operator=(SlotShare&& other) noexcept {
  if (this != &other) {
    release();
    slot_ = std::exchange(other.slot_, nullptr);
  }
  return *this;
}

SlotShare::~SlotShare() { release(); }

void SlotShare::release() {
  ContextSlot* slot = std::exchange(slot_, nullptr);
  if (slot == nullptr) return;
  // Release ordering publishes the content written before; the acquire half
  // makes it visible to whichever holder destroys the slot.
  if (slot->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    std::unique_ptr<ContextSlot> last(slot);
  }
}

ContextThread spawn_context_thread(EmbeddedAssets assets, ContextBuilder builder) {
  ContextThread thread;
  thread.share = SlotShare::create();
  auto package =
      std::make_unique<StartPackage>(StartPackage{std::move(assets), thread.share.share(), std::move(builder)});

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextThreadStackSize);
  // If setting the stack size fails, the thread is never created and the same fatal path below is
  // taken.
  if (rc == 0) rc = pthread_create(&thread.handle, &attr, thread_entry, package.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal_exit("unable to create thread with 8MiB stack: " + errno_text_with_code(rc));
  package.release();  // owned by the thread now
  return thread;
}

AppContext join_context_thread(ContextThread thread) {
  if (const int rc = pthread_join(thread.handle, nullptr); rc != 0)
    fatal_error("failed to join on thread: " + errno_text_with_code(rc));
  // A count other than 1 means the thread still holds its share after the join, so it never
  // reached its release.
  if (thread.share->holders.load(std::memory_order_acquire) != 1)
    fatal_error("threads should not terminate unexpectedly");
  if (!thread.share->content) fatal_error("the context thread ended without leaving a context");
  AppContext context = std::move(*thread.share->content);
  // The slot is emptied before the last share goes, so deleting it does not destroy a moved-from
  // context.
  thread.share->content.reset();
  thread.share.release();
  return context;
}

}  // namespace fairwind
