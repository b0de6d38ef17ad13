// The program's command line, read before anything else loads: asking for
// the help or the version never opens a display or claims the running copy's
// lock.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fairwind {

struct CommandLine {
  enum class Action { Run, Help, Version };
  Action action = Action::Run;
  // A log filter in FAIRWIND_LOG's form, used instead of the variable.
  std::optional<std::string> log_filter;
  bool operator==(const CommandLine&) const = default;
};

// Exit status of a command line the program cannot follow.
inline constexpr int kUsageExitCode = 2;

// The arguments after the program's name. The error is one sentence for the
// player, without the program's name.
std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args);

// What --help prints, and what --version prints ("fairwind <version>").
std::string help_text();
std::string version_text();

// Parses argv and answers --help, --version and errors on the spot (the
// process then ends with 0 or kUsageExitCode); otherwise returns what to run.
CommandLine command_line_or_exit(int argc, char** argv);

}  // namespace fairwind
