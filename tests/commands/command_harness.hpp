// Runs the program's commands through the registry's frame on a headless
// shell, with an environment that finds no League client unless a test gives
// it a lockfile, and collects each call's one answer with the JSON text the
// page would receive.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/registry.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/fake_league_client.hpp"
#include "support/finished_game.hpp"

namespace fairwind::test {

struct CommandReply {
  Answer answer;
  std::optional<std::string> text;  // present when resolved with JSON text
};

struct CollectedReplies {
  std::mutex mutex;
  std::vector<CommandReply> replies;

  std::vector<CommandReply> get() {
    std::lock_guard lock(mutex);
    return replies;
  }
};

// The running processes as a command's connector sees them: only the fake
// client's, known by its name (on Linux that is what tells a running client)
// and without an executable, so its lockfile is found at a fixed path.
class ClientProcessOnly final : public ProcessList {
 public:
  explicit ClientProcessOnly(std::uint32_t pid) : pid_(pid) {}
  std::vector<ProcessInfo> snapshot() const override {
    return {{pid_, "LeagueClientUx", std::nullopt, "LeagueClientUx", ::geteuid(), std::nullopt}};
  }
  bool is_running(std::uint32_t pid) const override { return pid == pid_; }

 private:
  std::uint32_t pid_;
};

inline CommandEnv test_command_env() {
  CommandEnv env;
  env.connector.processes = processes_started_by_this_program();
  env.connector.fixed_lockfile_paths = {};
  return env;
}

class CommandHarness {
 public:
  // The table is built from `env` at the first call.
  const CommandTable& table() {
    if (!table_) table_ = std::make_unique<CommandTable>(program_commands(std::make_shared<const CommandEnv>(env)));
    return *table_;
  }

  // Hands the call to the registry without running its task.
  std::shared_ptr<CollectedReplies> start(std::string name, nlohmann::json payload = nlohmann::json::object()) {
    auto collected = std::make_shared<CollectedReplies>();
    auto record = [collected](Answer answer, std::optional<std::string> text) {
      std::lock_guard lock(collected->mutex);
      collected->replies.push_back({std::move(answer), std::move(text)});
    };
    Invocation invocation(
        std::move(name), std::move(payload), [record](Answer answer) { record(std::move(answer), std::nullopt); },
        [record](std::string text) {
          auto value = nlohmann::json::parse(text, nullptr, false);
          record(std::move(value), std::move(text));
        });
    EXPECT_TRUE(dispatch(table(), shell, state, std::move(invocation)));
    return collected;
  }

  // Runs one command and its main-thread work; answers its single reply.
  CommandReply call(std::string name, nlohmann::json payload = nlohmann::json::object()) {
    const std::string label = name;
    auto collected = start(std::move(name), std::move(payload));
    shell.run_tasks();
    auto replies = collected->get();
    EXPECT_EQ(replies.size(), 1u) << label;
    return replies.empty() ? CommandReply{std::unexpected("no answer"), std::nullopt} : replies.front();
  }

  // The answer's JSON text, or "rejected: <error>".
  std::string text(std::string name, nlohmann::json payload = nlohmann::json::object()) {
    auto reply = call(std::move(name), std::move(payload));
    if (!reply.answer) return "rejected: " + reply.answer.error();
    return reply.text.value_or("<not text>");
  }

  // Lets the next connectors find `client` through a lockfile of its own.
  void find_client(const FakeLeagueClient& client) {
    const auto lockfile = client.folder() / "lockfile";
    client.write_lockfile(lockfile);
    env.connector.fixed_lockfile_paths = {lockfile};
    env.connector.processes = std::make_shared<const ClientProcessOnly>(client.credentials().pid);
    table_.reset();
  }

  HeadlessShell shell;
  SharedStateHandle state = make_shared_state();
  CommandEnv env = test_command_env();

 private:
  std::unique_ptr<CommandTable> table_;
};

}  // namespace fairwind::test
