// A game's events read before the main page listens wait for it: handed to
// the main page alone when it starts to listen, each event once, and sent to
// every page from then on.
#include "results/held_page_events.hpp"

#include <gtest/gtest.h>

#include "platform/headless/headless_shell.hpp"

namespace fairwind {
namespace {

using nlohmann::json;

std::vector<std::string> emitted(const HeadlessShell& shell) {
  std::vector<std::string> out;
  for (const auto& e : shell.events()) out.push_back(e.name + " " + e.text);
  return out;
}

TEST(HeldPageEvents, WaitForTheMainPageToListen) {
  HeadlessShell shell;
  HeldPageEvents held;
  held.emit_text(shell, "lcu:match-result", R"({"gameId":7,"win":true})");
  held.emit(shell, "lcu:result-submitted", {{"success", true}});
  held.emit_text(shell, "lcu:match-result", R"({"gameId":8,"win":false})");
  EXPECT_TRUE(shell.events().empty());

  held.release_to_main_page(shell, "lcu:match-result");
  EXPECT_EQ(emitted(shell), (std::vector<std::string>{R"(lcu:match-result {"gameId":7,"win":true})",
                                                      R"(lcu:match-result {"gameId":8,"win":false})"}));
  EXPECT_EQ(shell.journal(),
            (std::vector<std::string>{"emit_to main lcu:match-result", "emit_to main lcu:match-result"}));

  // Listened for: sent at once, to every page; released again: nothing twice.
  held.emit_text(shell, "lcu:match-result", R"({"gameId":9,"win":true})");
  held.release_to_main_page(shell, "lcu:match-result");
  EXPECT_EQ(emitted(shell).size(), 3u);
  EXPECT_EQ(shell.journal().back(), "emit lcu:match-result");

  // The other event still waits for its own listener.
  held.release_to_main_page(shell, "lcu:result-submitted");
  EXPECT_EQ(emitted(shell).back(), R"(lcu:result-submitted {"success":true})");
}

TEST(HeldPageEvents, KeepOnlyTheNewestWhileNobodyListens) {
  HeadlessShell shell;
  HeldPageEvents held;
  for (std::size_t i = 0; i < kMaxHeldPageEvents + 3; ++i) held.emit(shell, "results:submission-failed", i);
  held.release_to_main_page(shell, "results:submission-failed");
  const auto events = shell.events();
  ASSERT_EQ(events.size(), kMaxHeldPageEvents);
  EXPECT_EQ(events.front().payload, json(3));
  EXPECT_EQ(events.back().payload, json(kMaxHeldPageEvents + 2));
}

TEST(HeldPageEvents, WithoutAHolderEventsGoOutAtOnce) {
  HeadlessShell shell;
  emit_game_event(shell, nullptr, "lcu:series-complete", {{"wins", 2}});
  emit_game_event_text(shell, nullptr, "lcu:match-result", R"({"b":1,"a":2})");
  EXPECT_EQ(emitted(shell),
            (std::vector<std::string>{R"(lcu:series-complete {"wins":2})", R"(lcu:match-result {"b":1,"a":2})"}));
}

}  // namespace
}  // namespace fairwind
