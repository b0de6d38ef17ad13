// The command registry: the single entry point of the program's commands that
// the pages invoke. It finds a command by its exact name, runs it at once or
// as a task on the shell's pool, and answers every invocation exactly once.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/args.hpp"
#include "platform/shell.hpp"
#include "state/shared_state.hpp"

namespace fairwind {

enum class Runs {
  AtOnce,  // inside the registry, on the thread that delivered the invocation
  Task,    // as its own task on the shell's pool
};

// What a command's body sees of its invocation.
class CommandCall {
 public:
  CommandCall(Shell& shell, const SharedStateHandle& state, const Invocation& invocation)
      : shell_(shell), state_(state), invocation_(invocation) {}

  Shell& shell() const { return shell_; }
  std::string_view command() const { return invocation_.name; }
  const nlohmann::json& payload() const { return invocation_.payload; }

  // A JSON argument; its error is the argument error text.
  template <typename T>
  [[nodiscard]] std::expected<T, std::string> arg(std::string_view key) const {
    return take_arg<T>(command(), payload(), key);
  }

  // The shared state, the registry's managed state (never from the page).
  [[nodiscard]] std::expected<SharedStateHandle, std::string> state() const;

 private:
  Shell& shell_;
  const SharedStateHandle& state_;
  const Invocation& invocation_;
};

// A command's body takes its arguments in its declared order (the first that
// cannot be taken is returned as the answer before anything else happens),
// then does its work. A value answers the page (null when there is nothing to
// return); an error text rejects the call.
using CommandBody = std::function<Answer(CommandCall&)>;

struct CommandSpec {
  std::string name;
  Runs runs = Runs::Task;
  CommandBody body;
};

class CommandTable {
 public:
  // A name may have only one entry; adding a second one throws logic_error.
  void add(CommandSpec spec);
  void add(std::vector<CommandSpec> specs);
  const CommandSpec* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, CommandSpec, std::less<>> commands_;
};

// The program's commands. Each command module contributes its entries here.
const CommandTable& command_table();

// True when `table` has a command of exactly this name (case-sensitive, no
// trimming, no prefix match); the command then answers the invocation. False
// leaves the invocation to the caller. `state` is what the commands that take
// the shared state get.
[[nodiscard]] bool dispatch(const CommandTable& table, Shell& shell, SharedStateHandle state, Invocation invocation);

// dispatch() over the program's commands.
[[nodiscard]] bool handle_invocation(Shell& shell, SharedStateHandle state, Invocation invocation);

// The shell's handler of page calls: handle_invocation with the managed state.
InvokeHandler command_handler(SharedStateHandle state);

}  // namespace fairwind
