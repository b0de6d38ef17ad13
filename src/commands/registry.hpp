// The command registry: the single entry point of the program's commands that
// the pages invoke. It finds a command by its exact name, runs it at once or
// as a task on the shell's pool, and answers every invocation exactly once.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/args.hpp"
#include "commands/command_env.hpp"
#include "shell/shell.hpp"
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

  // The call's one-shot reply, for a command that answers from main-thread
  // work; its body then returns AnsweredLater.
  [[nodiscard]] Invocation reply() const { return invocation_; }

 private:
  Shell& shell_;
  const SharedStateHandle& state_;
  const Invocation& invocation_;
};

// An answer already written as JSON text by the program's own writer: records
// keep the order of their members.
class JsonText {
 public:
  explicit JsonText(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The command answers through the reply it took from its call.
struct AnsweredLater {};

// A command's body takes its arguments in its declared order (the first that
// cannot be taken is returned as the answer before anything else happens),
// then does its work. A value answers the page (null when there is nothing to
// return), written by the program's own JSON writer; an error text rejects
// the call.
using CommandValue = std::variant<nlohmann::json, JsonText, AnsweredLater>;
using CommandAnswer = std::expected<CommandValue, std::string>;
using CommandBody = std::function<CommandAnswer(CommandCall&)>;

// A body that receives one JSON argument, the shared state, or one JSON
// argument and then the shared state, taken in that order as the frame
// requires.
template <typename T, typename Fn>
CommandBody with_arg(std::string key, Fn fn) {
  return [key = std::move(key), fn = std::move(fn)](CommandCall& call) -> CommandAnswer {
    auto arg = call.arg<T>(key);
    if (!arg) return std::unexpected(arg.error());
    return fn(std::move(*arg), call);
  };
}

template <typename Fn>
CommandBody with_state(Fn fn) {
  return [fn = std::move(fn)](CommandCall& call) -> CommandAnswer {
    auto state = call.state();
    if (!state) return std::unexpected(state.error());
    return fn(**state);
  };
}

template <typename T, typename Fn>
CommandBody with_arg_and_state(std::string key, Fn fn) {
  return [key = std::move(key), fn = std::move(fn)](CommandCall& call) -> CommandAnswer {
    auto arg = call.arg<T>(key);
    if (!arg) return std::unexpected(arg.error());
    auto state = call.state();
    if (!state) return std::unexpected(state.error());
    return fn(std::move(*arg), **state);
  };
}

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

// The program's commands over `env`. Each command module contributes its
// entries here.
CommandTable program_commands(std::shared_ptr<const CommandEnv> env);

// program_commands() over the production environment, built once.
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
