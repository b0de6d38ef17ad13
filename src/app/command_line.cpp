/*
 * Reads the arguments after the program's name into a CommandLine and answers help, version or a
 * bad line before the program starts anything else. parse_command_line walks the arguments once,
 * splits long options of the form "--name=value", and stops at the first error with one sentence
 * for the player. option_value gives --log its value, either from the part after "=" or by taking
 * the next argument and moving the caller's index past it. command_line_or_exit prints errors to
 * standard error and ends with kUsageExitCode, prints help or the version to standard output and
 * ends with 0, and otherwise returns the line to run.
 */
#include "app/command_line.hpp"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "fairwind/settings.hpp"
#include "log/log.hpp"
#include "os/atomic_write.hpp"

namespace fairwind {
namespace {

// Long options take their value as the next argument or after "=".
std::expected<std::string, std::string> option_value(std::string_view name, std::optional<std::string_view> attached,
                                                     std::span<const std::string_view> args, std::size_t& index) {
  // A value given with "=" is used as it stands, but "--log=" with nothing after it is still a
  // missing value.
  if (attached) {
    if (attached->empty()) return std::unexpected("option '" + std::string(name) + "' needs a value");
    return std::string(*attached);
  }
  // "--log --minimized" forgot the value rather than naming a target
  // "--minimized".
  if (index + 1 >= args.size() || args[index + 1].starts_with("-"))
    return std::unexpected("option '" + std::string(name) + "' needs a value");
  // The index is the caller's loop index, so the value is not read again as an argument: for
  // {"--log", "warn"} at index 0 this returns "warn" and leaves the index at 1.
  return std::string(args[++index]);
}

}  // namespace

std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::string_view name = arg;
    std::optional<std::string_view> attached;
    // Only arguments that begin with "--" are split at "=", so "-h=x" keeps its whole text as the
    // name and ends as an unknown option.
    if (arg.starts_with("--")) {
      if (const auto equals = arg.find('='); equals != std::string_view::npos) {
        name = arg.substr(0, equals);
        attached = arg.substr(equals + 1);
      }
    }
    // This is shared by the flags: a flag written as "--version=1" is refused with the flag's
    // name, not taken as the flag.
    const auto takes_no_value = [&]() -> std::expected<void, std::string> {
      if (attached) return std::unexpected("option '" + std::string(name) + "' takes no value");
      return {};
    };
    if (name == "--help" || name == "-h") {
      if (auto ok = takes_no_value(); !ok) return std::unexpected(ok.error());
      // Help wins over everything else on the line, as it does elsewhere.
      line.action = CommandLine::Action::Help;
    } else if (name == "--version") {
      if (auto ok = takes_no_value(); !ok) return std::unexpected(ok.error());
      // The order on the line does not matter: "--version --help" and "--help --version" both end
      // as Help.
      if (line.action != CommandLine::Action::Help) line.action = CommandLine::Action::Version;
    } else if (name == "--minimized" || name == "--hidden") {
      // What launch-at-login entries start the program with ("--hidden" in
      // those of the version before): such a start is like any other, and
      // an entry the player switched on earlier must not end in an error.
      if (auto ok = takes_no_value(); !ok) return std::unexpected(ok.error());
    } else if (name == "--log") {
      auto value = option_value(name, attached, args, i);
      if (!value) return std::unexpected(value.error());
      // The filter text is accepted only if at least one directive parses out of it.
      if (log::parse_filter(*value).empty())
        return std::unexpected("'" + *value +
                               "' is not a log filter (for example: warn or info,fairwind_desktop::lcu=debug)");
      // When --log appears more than once, the last value wins.
      line.log_filter = std::move(*value);
    } else if (arg.starts_with("-") && arg != "-") {
      return std::unexpected("unknown option '" + std::string(name) + "'");
    } else {
      return std::unexpected("unexpected argument '" + std::string(arg) + "'");
    }
  }
  // An empty argument list gives Run with no log filter.
  return line;
}

std::string help_text() {
  return "Usage: fairwind [OPTION]...\n"
         "Desktop companion of the Fairwind tournament platform: hosts its web app, follows your League games\n"
         "and reports their results. Only one copy runs per user; starting it again brings that copy forward.\n"
         "\n"
         "  --log FILTER   log filter for standard error, in the form of FAIRWIND_LOG (for example:\n"
         "                 info, or warn,fairwind_desktop::lcu=debug), used instead of that variable\n"
         "  -h, --help     print this help and exit\n"
         "  --version      print the version and exit\n"
         "\n"
         "Exit status: 0 when the program quits, 2 for a command line it cannot follow, 101 when it cannot\n"
         "start (for example without a display).\n";
}

std::string version_text() { return std::string("fairwind ") + settings::version + "\n"; }

CommandLine command_line_or_exit(int argc, char** argv) {
  std::vector<std::string_view> args;
  // Index 0 is the program's name; the views point into argv, which lives as long as the process.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  auto line = parse_command_line(args);
  if (!line) {
    (void)write_all(2, "fairwind: " + line.error() + "\nTry 'fairwind --help' for more information.\n");
    ::_exit(kUsageExitCode);
  }
  if (line->action == CommandLine::Action::Help || line->action == CommandLine::Action::Version) {
    (void)write_all(1, line->action == CommandLine::Action::Help ? help_text() : version_text());
    ::_exit(0);
  }
  return *line;
}

}  // namespace fairwind
