#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "fairwind/settings.hpp"

namespace fairwind {
namespace {

using Action = CommandLine::Action;

std::expected<CommandLine, std::string> parse(std::vector<std::string_view> args) { return parse_command_line(args); }

TEST(CommandLineTest, OptionsThatAreUnderstood) {
  const struct {
    std::vector<std::string_view> args;
    CommandLine expected;
  } cases[] = {
      {{}, {}},
      {{"--help"}, {Action::Help, {}, false}},
      {{"-h"}, {Action::Help, {}, false}},
      {{"--version"}, {Action::Version, {}, false}},
      // Help wins wherever it stands.
      {{"--version", "--help"}, {Action::Help, {}, false}},
      {{"--help", "--version"}, {Action::Help, {}, false}},
      {{"--hidden"}, {Action::Run, {}, true}},
      // What earlier launch-at-login entries start the program with.
      {{"--minimized"}, {Action::Run, {}, true}},
      {{"--log", "debug"}, {Action::Run, "debug", false}},
      {{"--log=warn,fairwind_desktop::lcu=debug"}, {Action::Run, "warn,fairwind_desktop::lcu=debug", false}},
      {{"--log", "info", "--log", "off", "--hidden"}, {Action::Run, "off", true}},
  };
  for (const auto& c : cases) {
    const auto line = parse(c.args);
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
      {{"--hidden", "-x"}, "unknown option '-x'"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--hidden=1"}, "option '--hidden' takes no value"},
      {{"--log"}, "option '--log' needs a value"},
      {{"--log="}, "option '--log' needs a value"},
      {{"--log", "--hidden"}, "option '--log' needs a value"},
      {{"--log", ","}, "',' is not a log filter (for example: warn or info,fairwind_desktop::lcu=debug)"},
      {{"game.exe"}, "unexpected argument 'game.exe'"},
      {{"-"}, "unexpected argument '-'"},
      // An error counts even after --help: the line is wrong either way.
      {{"--help", "--nope"}, "unknown option '--nope'"},
  };
  for (const auto& c : cases) {
    const auto line = parse(c.args);
    ASSERT_FALSE(line) << c.error;
    EXPECT_EQ(line.error(), c.error);
  }
}

TEST(CommandLineTest, TheTextsNameTheProgramAndEveryOption) {
  EXPECT_EQ(version_text(), std::string("fairwind ") + settings::version + "\n");
  const std::string help = help_text();
  for (const char* option : {"--hidden", "--log", "--help", "--version"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace fairwind
