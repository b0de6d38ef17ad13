/*
 * Checks the command-line parser against tables of argument lists. Accepted lists must parse to an
 * exact action and log filter, and rejected lists must give an exact error text. The version and
 * help texts are checked as well.
 */
#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "fairwind/settings.hpp"

namespace fairwind {
namespace {

using Action = CommandLine::Action;

// Lets each case write its arguments as a braced list.
std::expected<CommandLine, std::string> parse(std::vector<std::string_view> args) { return parse_command_line(args); }

TEST(CommandLineTest, OptionsThatAreUnderstood) {
  const struct {
    std::vector<std::string_view> args;
    // `{}` is the default-built line. The `--minimized` and `--hidden` cases must equal it, and
    // with repeated `--log` options the last value wins ("info" then "off" gives "off").
    CommandLine expected;
  } cases[] = {
      {{}, {}},
      {{"--help"}, {Action::Help, {}}},
      {{"-h"}, {Action::Help, {}}},
      {{"--version"}, {Action::Version, {}}},
      // Help wins wherever it stands.
      {{"--version", "--help"}, {Action::Help, {}}},
      {{"--help", "--version"}, {Action::Help, {}}},
      // The launch-at-login entry's argument (and that of the version
      // before) starts the program as any start does.
      {{"--minimized"}, {}},
      {{"--hidden"}, {}},
      {{"--minimized", "--version"}, {Action::Version, {}}},
      {{"--log", "debug"}, {Action::Run, "debug"}},
      {{"--log=warn,fairwind_desktop::lcu=debug"}, {Action::Run, "warn,fairwind_desktop::lcu=debug"}},
      {{"--log", "info", "--log", "off", "--minimized"}, {Action::Run, "off"}},
  };
  for (const auto& c : cases) {
    const auto line = parse(c.args);
    // Stops at the first rejected case and prints its first argument together with the parser's
    // error.
    ASSERT_TRUE(line) << (c.args.empty() ? "" : c.args[0]) << ": " << line.error();
    EXPECT_EQ(*line, c.expected) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST(CommandLineTest, WhatCannotBeFollowedIsNamedInTheError) {
  const struct {
    std::vector<std::string_view> args;
    const char* error;
  } cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--minimized", "-x"}, "unknown option '-x'"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--minimized=1"}, "option '--minimized' takes no value"},
      {{"--log"}, "option '--log' needs a value"},
      {{"--log="}, "option '--log' needs a value"},
      {{"--log", "--minimized"}, "option '--log' needs a value"},
      {{"--log", ","}, "',' is not a log filter (for example: warn or info,fairwind_desktop::lcu=debug)"},
      {{"game.exe"}, "unexpected argument 'game.exe'"},
      {{"-"}, "unexpected argument '-'"},
      // An error counts even after --help: the line is wrong either way.
      {{"--help", "--nope"}, "unknown option '--nope'"},
  };
  for (const auto& c : cases) {
    const auto line = parse(c.args);
    // The assertion guards `line.error()`, which may only be called when no value was parsed.
    ASSERT_FALSE(line) << c.error;
    EXPECT_EQ(line.error(), c.error);
  }
}

// The version text must be exactly the program name plus its version and a newline. The help text
// must mention each option.
TEST(CommandLineTest, TheTextsNameTheProgramAndEveryOption) {
  EXPECT_EQ(version_text(), std::string("fairwind ") + settings::version + "\n");
  const std::string help = help_text();
  // Each option must appear somewhere in the help text.
  for (const char* option : {"--log", "--help", "--version"}) EXPECT_NE(help.find(option), std::string::npos) << option;
  // Nothing the program reads changes how it starts.
  EXPECT_EQ(help.find("tray"), std::string::npos);
  // No line stops on a possessive whose noun never comes.
  for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
    EXPECT_FALSE(std::string_view(help).substr(0, at).ends_with("'s")) << help.substr(0, at);
}

}  // namespace
}  // namespace fairwind
