// The watcher's steps put results and win reports into the outbox; a test
// lets one pass of the sender deliver them on its own thread, at once.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/headless/headless_shell.hpp"
#include "results/outbox_sender.hpp"
#include "watcher/watcher_env.hpp"

namespace fairwind::test {

inline void deliver_outbox(const WatcherEnv& env) {
  OutboxSender sender({env.shell, env.state, env.outbox, std::shared_ptr<const Clock>(&env.clock, [](const Clock*) {}),
                       env.backend, [] { return 0.5; }});
  (void)sender.deliver_due();
}

// The events of the stated forms, without the outbox's own.
inline std::vector<EmittedEvent> stated_events(const HeadlessShell& shell) {
  std::vector<EmittedEvent> out;
  for (auto& e : shell.events())
    if (!std::string_view(e.name).starts_with("results:")) out.push_back(e);
  return out;
}

}  // namespace fairwind::test
