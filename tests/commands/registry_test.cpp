/*
 * Tests the command registry. handle_invocation answers the tray commands at once. dispatch runs a
 * CommandTable's task commands on the headless shell's pool, and their answers arrive only when
 * run_tasks runs them. An Invocation answers only once, and the program's table holds a fixed set
 * of names. Every Invocation here reports through a callback that appends to a shared,
 * mutex-guarded Answers list, so each test can check how many answers a call produced and what
 * they were.
 */
#include "commands/registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "commands/tray_commands.hpp"
#include "platform/headless/headless_shell.hpp"

namespace fairwind {
namespace {

using nlohmann::json;

// Collects the answers of one call. The callback can run from task code, so each push and each
// read takes the mutex, and get() returns a copy made under the lock.
struct Answers {
  std::mutex mutex;
  std::vector<Answer> list;
  std::vector<Answer> get() {
    std::lock_guard lock(mutex);
    return list;
  }
};

// The callback holds the shared_ptr, so the Answers list outlives the Invocation and any copies of
// it. The payload defaults to an empty object.
Invocation invocation(std::string name, const std::shared_ptr<Answers>& answers, json payload = json::object()) {
  return Invocation(std::move(name), std::move(payload), [answers](Answer answer) {
    std::lock_guard lock(answers->mutex);
    answers->list.push_back(std::move(answer));
  });
}

WindowSettings window(std::string label) {
  WindowSettings s;
  s.label = std::move(label);
  return s;
}

// Matching is exact and case-sensitive. No trimming is done, and a prefix or an extra underscore
// does not match. For an unhandled name, handle_invocation returns false and must not answer,
// leaving the call to the caller.
TEST(RegistryTest, OnlyExactNamesAreHandled) {
  HeadlessShell shell;
  const struct {
    const char* name;
    bool handled;
  } cases[] = {
      {"tray_exit_app", true},
      {"tray_show_main_window", true},
      {"tray_hide_main_window", true},
      {"Tray_exit_app", false},
      {"TRAY_EXIT_APP", false},
      {"tray_exit_app ", false},
      {" tray_exit_app", false},
      {"tray_exit", false},
      {"tray_exit_app_", false},
      {"", false},
      {"get_lcu", false},
      {"plugin:event|listen", false},
  };
  for (const auto& c : cases) {
    auto answers = std::make_shared<Answers>();
    Invocation call = invocation(c.name, answers);
    // The state pointer is null here, so the tray commands are shown to work without shared state.
    EXPECT_EQ(handle_invocation(shell, nullptr, call), c.handled) << c.name;
    // A name that is not handled is left to the caller, unanswered.
    EXPECT_EQ(answers->get().size(), c.handled ? 1u : 0u) << c.name;
  }
}

// journal lists only the entries recorded after the windows were created. tray_host defaults to
// true, so only the minimize cases have to set it.
struct TrayCase {
  const char* name;
  std::vector<std::string> windows;
  const char* failing_op;  // fails with "boom"
  Answer expected;
  std::vector<std::string> journal;  // window operations, after creation
  bool tray_host = true;
};

// Showing means "show" then "focus". A failed show stops before the focus, while a failed focus is
// still journaled and becomes the answer. Hiding touches only "main" and leaves "preloader" alone.
// Without main, the call rejects and no window operation runs. The {"ignored", 1} payload shows
// that tray commands ignore their arguments.
TEST(RegistryTest, TrayCommandsAnswerAtOnce) {
  const TrayCase cases[] = {
      {"tray_show_main_window", {"main"}, "", nullptr, {"show main", "focus main"}},
      {"tray_show_main_window", {"preloader"}, "", std::unexpected("main window not found"), {}},
      {"tray_show_main_window", {}, "", std::unexpected("main window not found"), {}},
      {"tray_show_main_window", {"main"}, "show", std::unexpected("boom"), {"show main"}},
      {"tray_show_main_window", {"main"}, "focus", std::unexpected("boom"), {"show main", "focus main"}},
      {"tray_hide_main_window", {"main", "preloader"}, "", nullptr, {"hide main"}},
      {"tray_hide_main_window", {"preloader"}, "", std::unexpected("main window not found"), {}},
      {"tray_hide_main_window", {"main"}, "hide", std::unexpected("boom"), {"hide main"}},
      // Without a tray host the window stays reachable from the task bar.
      {"tray_hide_main_window", {"main"}, "", nullptr, {"minimize main"}, false},
      {"tray_hide_main_window", {"main"}, "minimize", std::unexpected("boom"), {"minimize main"}, false},
      {"tray_exit_app", {}, "", nullptr, {"exit 0"}},
  };
  for (const auto& c : cases) {
    HeadlessShell shell;
    for (const auto& label : c.windows) ASSERT_TRUE(shell.create_window(window(label)));
    if (*c.failing_op) shell.fail(c.failing_op, "boom");
    shell.set_tray_host(c.tray_host);
    // The journal length is taken after set-up, so the creation entries are sliced off before the
    // comparison.
    const auto before = shell.journal().size();

    auto answers = std::make_shared<Answers>();
    ASSERT_TRUE(handle_invocation(shell, nullptr, invocation(c.name, answers, {{"ignored", 1}})));
    ASSERT_EQ(answers->get().size(), 1u) << c.name;
    EXPECT_EQ(answers->get()[0], c.expected) << c.name;

    auto journal = shell.journal();
    EXPECT_EQ(std::vector<std::string>(journal.begin() + before, journal.end()), c.journal) << c.name;
    // In the two-window case, hiding main must not close or drop the preloader.
    if (c.windows.size() > 1) {
      EXPECT_TRUE(shell.has_window("preloader"));
    }
  }
}

TEST(RegistryTest, TrayExitEndsTheLoopWithCodeZero) {
  HeadlessShell shell;
  auto answers = std::make_shared<Answers>();
  // The payload's code and force have no effect: the loop always ends with 0, and the answer is
  // null.
  EXPECT_TRUE(handle_invocation(shell, nullptr, invocation("tray_exit_app", answers, {{"code", 3}, {"force", true}})));
  EXPECT_EQ(shell.exit_code(), 0);
  EXPECT_EQ(answers->get(), std::vector<Answer>{nullptr});
}

// A table of task commands over one shared counter, standing in for the
// commands that later modules add.
struct TaskTable {
  // Counts the bodies that got past their argument and state checks. It is atomic because bodies
  // run as queued tasks.
  std::atomic<int> bodies_run{0};
  CommandTable table;
  TaskTable() {
    table.add({"add_numbers", Runs::Task, [this](CommandCall& call) -> Answer {
                 // a is read as uint32 and b as int32, and the sum is taken in int64, so even
                 // 4294967295 + 2147483647 cannot overflow. For example, a=2 and b=-5 give -3.
                 auto a = call.arg<std::uint32_t>("a");
                 if (!a) return std::unexpected(a.error());
                 auto b = call.arg<std::int32_t>("b");
                 if (!b) return std::unexpected(b.error());
                 ++bodies_run;
                 return static_cast<std::int64_t>(*a) + *b;
               }});
    table.add({"read_overlay", Runs::Task, [this](CommandCall& call) -> Answer {
                 auto state = call.state();
                 if (!state) return std::unexpected(state.error());
                 ++bodies_run;
                 // Reads overlay_enabled through the state's read accessor. A fresh state gives
                 // true.
                 return (*state)->read([](const AppState& s) { return s.overlay_enabled; });
               }});
    table.add({"throws", Runs::Task, [this](CommandCall&) -> Answer {
                 ++bodies_run;
                 throw std::runtime_error("boom");
               }});
    // Never bumps the counter, which is why its case expects 0 bodies.
    table.add({"nothing", Runs::Task, [](CommandCall&) -> Answer { return nullptr; }});
  }
};

// dispatch only queues the call, so nothing is answered before run_tasks. Afterwards there is
// exactly one answer. Extra arguments are ignored. Argument errors reject before the body runs
// (bodies 0). A thrown exception becomes "command <name> failed: <message>". An array payload is
// accepted by a command that reads no arguments.
TEST(RegistryTest, TaskCommandsRunOnThePoolAndAnswerOnce) {
  struct Case {
    const char* name;
    const char* payload;
    Answer expected;
    int bodies;
  };
  const Case cases[] = {
      {"add_numbers", R"({"a": 2, "b": -5})", json(-3), 1},
      {"add_numbers", R"({"a": 2, "b": -5, "c": "extra"})", json(-3), 1},
      {"add_numbers", R"({"b": 1})", std::unexpected("command add_numbers: argument \"a\" is missing"), 0},
      {"add_numbers", R"({"a": 2.5, "b": 1})",
       std::unexpected("command add_numbers: argument \"a\" is invalid: expected a whole number from 0 to 4294967295"),
       0},
      {"add_numbers", R"({"a": 4294967296, "b": 1})",
       std::unexpected("command add_numbers: argument \"a\" is invalid: expected a whole number from 0 to 4294967295"),
       0},
      {"add_numbers", R"({"a": 1, "b": 2147483648})",
       std::unexpected(
           "command add_numbers: argument \"b\" is invalid: expected a whole number from -2147483648 to 2147483647"),
       0},
      {"read_overlay", "{}", json(true), 1},
      {"throws", "{}", std::unexpected("command throws failed: boom"), 1},
      {"nothing", "[]", json(nullptr), 0},
  };
  for (const auto& c : cases) {
    HeadlessShell shell;
    TaskTable tasks;
    auto answers = std::make_shared<Answers>();
    ASSERT_TRUE(dispatch(tasks.table, shell, make_shared_state(), invocation(c.name, answers, json::parse(c.payload))));
    EXPECT_TRUE(answers->get().empty()) << c.name << ": answered before its task ran";
    shell.run_tasks();
    ASSERT_EQ(answers->get().size(), 1u) << c.name << " " << c.payload;
    EXPECT_EQ(answers->get()[0], c.expected) << c.name << " " << c.payload;
    EXPECT_EQ(tasks.bodies_run, c.bodies) << c.name << " " << c.payload;
  }
}

// Passing null instead of a state makes call.state() fail. The body still runs as a task, but it
// rejects with the state error.
TEST(RegistryTest, WithoutManagedStateACommandIsRejected) {
  HeadlessShell shell;
  TaskTable tasks;
  auto answers = std::make_shared<Answers>();
  EXPECT_TRUE(dispatch(tasks.table, shell, nullptr, invocation("read_overlay", answers)));
  shell.run_tasks();
  EXPECT_EQ(answers->get(),
            std::vector<Answer>{std::unexpected("command read_overlay: the shared state is not available")});
}

// One task is queued before the pool stops, and another is dispatched after it stops. Both are
// answered exactly once with "ended without an answer", and neither body runs.
TEST(RegistryTest, ATaskDroppedWhileClosingIsStillAnsweredOnce) {
  HeadlessShell shell;
  TaskTable tasks;
  auto queued = std::make_shared<Answers>();
  auto late = std::make_shared<Answers>();
  EXPECT_TRUE(dispatch(tasks.table, shell, nullptr, invocation("add_numbers", queued, {{"a", 1}, {"b", 1}})));
  shell.exit(0);
  shell.stop_tasks();
  EXPECT_TRUE(dispatch(tasks.table, shell, nullptr, invocation("add_numbers", late, {{"a", 1}, {"b", 1}})));
  shell.run_tasks();

  for (const auto& answers : {queued, late}) {
    ASSERT_EQ(answers->get().size(), 1u);
    EXPECT_EQ(answers->get()[0], Answer(std::unexpected("command add_numbers ended without an answer")));
  }
  EXPECT_EQ(tasks.bodies_run, 0);
}

// Copies share one answered flag. The first resolve wins, and the later reject and resolve are
// dropped, so the callback runs once. answered() on the original reflects the answer given through
// the copy.
TEST(RegistryTest, AnInvocationAnswersOnlyTheFirstTime) {
  auto answers = std::make_shared<Answers>();
  {
    Invocation call = invocation("x", answers);
    Invocation copy = call;
    copy.resolve(1);
    call.reject("late");
    copy.resolve(2);
    EXPECT_TRUE(call.answered());
  }
  EXPECT_EQ(answers->get(), std::vector<Answer>{json(1)});
}

TEST(RegistryTest, TheProgramTableHoldsTheTwentySevenCommandsAndRefusesDuplicates) {
  // The names come back in sorted order, 27 in all.
  EXPECT_EQ(command_table().names(), (std::vector<std::string>{"check_update_with_channel",
                                                               "clear_active_1v1_match",
                                                               "clear_active_match",
                                                               "clear_active_scrim",
                                                               "create_scrim_lobby",
                                                               "get_gameflow_phase",
                                                               "get_lcu_current_summoner",
                                                               "get_lcu_status",
                                                               "get_match_data",
                                                               "get_overlay_settings",
                                                               "get_result_outbox",
                                                               "get_series_score",
                                                               "get_summoner_name",
                                                               "lcu_create_test_lobby",
                                                               "lcu_get_friends",
                                                               "lcu_invite_to_lobby",
                                                               "set_active_1v1_match",
                                                               "set_active_match",
                                                               "set_active_scrim",
                                                               "set_overlay_clickable",
                                                               "set_overlay_enabled",
                                                               "set_overlay_offsets",
                                                               "show_match_notification",
                                                               "submit_match_result",
                                                               "tray_exit_app",
                                                               "tray_hide_main_window",
                                                               "tray_show_main_window"}));
  CommandTable table;
  table.add(tray_commands());
  // Adding a name already in the table throws logic_error, even when the entry has no handler.
  EXPECT_THROW(table.add({"tray_exit_app", Runs::AtOnce, nullptr}), std::logic_error);
}

}  // namespace
}  // namespace fairwind
