/*
 * Routes each page invocation to its command by name. dispatch looks the name up in a CommandTable
 * and runs the body either on the delivering thread or in a task spawned on the shell. run_command
 * turns the body's answer into a single resolve or reject and turns exceptions into rejections.
 * The program's table is built once from the command modules, and a name registered twice throws
 * logic_error while it is built.
 */
#include "commands/registry.hpp"

#include <exception>
#include <stdexcept>

#include "commands/lcu_commands.hpp"
#include "commands/lobby_commands.hpp"
#include "commands/match_commands.hpp"
#include "commands/notification_commands.hpp"
#include "commands/overlay_commands.hpp"
#include "commands/tray_commands.hpp"
#include "commands/update_commands.hpp"
#include "json/writer.hpp"

namespace fairwind {
namespace {

// Values go out through the program's writer, like events, so pages see its
// number forms. A command that answers later has its own copy of the reply.
void answer(const Invocation& invocation, CommandAnswer answer) {
  // An error rejects, a JSON value goes through the program's writer, and JsonText is sent as
  // written. AnsweredLater matches neither branch and returns without answering, leaving the reply
  // to the command.
  if (!answer) return invocation.reject(std::move(answer.error()));
  if (auto* value = std::get_if<nlohmann::json>(&*answer)) return invocation.resolve_text(json::to_text(*value));
  if (auto* text = std::get_if<JsonText>(&*answer)) return invocation.resolve_text(text->text());
}

void run_command(const CommandSpec& spec, Shell& shell, const SharedStateHandle& state, const Invocation& invocation) {
  try {
    // CommandCall holds references to the shell, state and invocation, so it must not outlive this
    // frame. A command that answers later copies the invocation through reply().
    CommandCall call(shell, state, invocation);
    answer(invocation, spec.body(call));
  } catch (const std::exception& e) {
    invocation.reject("command " + invocation.name + " failed: " + e.what());
  } catch (...) {
    invocation.reject("command " + invocation.name + " failed");
  }
}

}  // namespace

std::expected<SharedStateHandle, std::string> CommandCall::state() const {
  // A null handle yields an error naming the command. A present handle is returned to the caller.
  if (!state_) return std::unexpected("command " + std::string(command()) + ": the shared state is not available");
  return state_;
}

void CommandTable::add(CommandSpec spec) {
  // The duplicate check runs before anything is inserted, so the first registration of a name
  // stays in place. The name is copied because the spec itself is moved.
  if (commands_.contains(spec.name)) throw std::logic_error("command registered twice: " + spec.name);
  auto name = spec.name;
  commands_.emplace(std::move(name), std::move(spec));
}

void CommandTable::add(std::vector<CommandSpec> specs) {
  for (auto& spec : specs) add(std::move(spec));
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  // The transparent comparator std::less<> lets a string_view be looked up without building a
  // std::string.
  const auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  // Names come out in the map's order, sorted by byte comparison rather than by registration
  // order.
  for (const auto& [name, spec] : commands_) out.push_back(name);
  return out;
}

CommandTable program_commands(std::shared_ptr<const CommandEnv> env) {
  CommandTable table;
  // Modules are added in this fixed order, and a name shared by any two of them throws from add.
  // The modules that take env all share the same environment.
  table.add(tray_commands());
  table.add(lcu_commands(env));
  table.add(lobby_commands(env));
  table.add(match_commands(env));
  table.add(overlay_commands());
  table.add(notification_commands());
  table.add(update_commands(env));
  return table;
}

const CommandTable& command_table() {
  // As a function-local static, the table is built on the first call with thread-safe
  // initialization. If building it throws, the exception propagates and a later call tries again.
  static const CommandTable table = program_commands(std::make_shared<const CommandEnv>(production_command_env()));
  return table;
}

bool dispatch(const CommandTable& table, Shell& shell, SharedStateHandle state, Invocation invocation) {
  const CommandSpec* spec = table.find(invocation.name);
  if (spec == nullptr) return false;
  // AtOnce bodies run synchronously on the caller's thread before dispatch returns.
  if (spec->runs == Runs::AtOnce) {
    run_command(*spec, shell, state, invocation);
    return true;
  }
  // The table outlives every task: it is the program's static table, or a
  // test's that lives until its tasks have run.
  shell.spawn([spec, &shell, state = std::move(state), invocation = std::move(invocation)] {
    run_command(*spec, shell, state, invocation);
  });
  return true;
}

bool handle_invocation(Shell& shell, SharedStateHandle state, Invocation invocation) {
  return dispatch(command_table(), shell, std::move(state), std::move(invocation));
}

InvokeHandler command_handler(SharedStateHandle state) {
  // Every invocation receives a copy of the same captured state handle.
  return [state = std::move(state)](Shell& shell, Invocation invocation) {
    return handle_invocation(shell, state, std::move(invocation));
  };
}

}  // namespace fairwind
