// Program start-up: logging, shared state, the shell with its plug-ins, the
// command registry and set-up hook, the compiled-in context, then the loop.
#pragma once

#include <functional>
#include <memory>

#include "app/command_line.hpp"
#include "app/context_thread.hpp"
#include "plugins/environment.hpp"
#include "shell/shell.hpp"
#include "state/shared_state.hpp"

namespace fairwind {

using SetupStep = std::function<Status(Shell&, SharedStateHandle)>;

// What start-up runs; tests replace parts (a set-up without the real
// watcher, a context builder that fails, plug-ins without the user's folders).
struct StartOptions {
  ContextBuilder context_builder = build_app_context;
  SetupStep setup;  // empty: the program's own set-up, with the results outbox and its sender
  std::function<PluginEnvironment()> plugin_environment = system_plugin_environment;
};

// Start-up after logging up to a built application; a failure to build it is
// fatal (status 101).
std::unique_ptr<Application> build_program(ShellBuilder& builder, StartOptions options = {});

// build_program, then the loop; returns the loop's exit code.
int start_program(ShellBuilder& builder, StartOptions options = {});

// The whole start-up: logging from the environment (or the command line's
// filter), start_program, then the process ends with the loop's exit code.
[[noreturn]] void run_program(ShellBuilder& builder, const CommandLine& line = {});

// Ends the process with `code` after flushing the logs, without running
// static destructors: worker threads may still be running.
[[noreturn]] void end_process(int code);

}  // namespace fairwind
