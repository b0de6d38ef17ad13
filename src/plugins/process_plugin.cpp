/*
 * Handles a page's requests to end or restart the program. The options are held behind a shared
 * pointer to const, so every copy of the handler reads the same settings. "exit" reads an optional
 * code, answers, then ends the program. "restart" needs both the program's file and a launcher: it
 * runs before_restart, starts the new process, answers, then exits with 0.
 */
#include "plugins/process_plugin.hpp"

#include <memory>

#include "log/log.hpp"
#include "plugins/plugin_args.hpp"

namespace fairwind {
namespace {

constexpr std::string_view kTarget = "fairwind_desktop::plugins::process";

}  // namespace

PluginHandler make_process_plugin(ProcessPluginOptions options) {
  auto shared = std::make_shared<const ProcessPluginOptions>(std::move(options));
  return [shared](Shell& shell, const PageCaller&, std::string_view command, Invocation invocation) {
    const std::string& key = invocation.name;
    if (command == "exit") {
      // An absent or null "code" means 0; a value that is not a whole number rejects the call with
      // optional's error text.
      auto code = plugin_args::optional<std::int32_t>(key, invocation.payload, "code");
      if (!code) return invocation.reject(code.error());
      log::info(kTarget, "a page ends the program with code {}", code->value_or(0));
      // The answer goes out before Shell::exit, so the page receives it.
      invocation.resolve(nullptr);
      return shell.exit(code->value_or(0));
    }
    if (command == "restart") {
      if (!shared->executable || !shared->launch)
        return invocation.reject("command " + key + " failed: the program's own file is not known");
      // Runs before the launch so that what it saves is on disk for the new process; if the launch
      // then fails, it has still run and this program keeps going.
      if (shared->before_restart) shared->before_restart(shell);
      if (auto started = shared->launch(*shared->executable); !started)
        return invocation.reject("command " + key + " failed: " + started.error());
      log::info(kTarget, "a page restarts the program");
      invocation.resolve(nullptr);
      return shell.exit(0);
    }
    invocation.reject(plugin_args::unknown_command(key));
  };
}

}  // namespace fairwind
