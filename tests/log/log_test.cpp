#include "log/log.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace fairwind::log {
namespace {

TEST(LogFilter, ParsesDirectives) {
  EXPECT_EQ(parse_filter(""), (std::vector<Directive>{}));
  EXPECT_EQ(parse_filter("warn"), (std::vector<Directive>{{"", Level::Warn}}));
  EXPECT_EQ(parse_filter(" info , fairwind_desktop::lcu=DEBUG,"),
            (std::vector<Directive>{{"", Level::Info}, {"fairwind_desktop::lcu", Level::Debug}}));
  EXPECT_EQ(parse_filter("fairwind_desktop"), (std::vector<Directive>{{"fairwind_desktop", Level::Trace}}));
  // A directive with an unknown level is dropped, not turned into something else.
  EXPECT_EQ(parse_filter("fairwind_desktop=loud,error"), (std::vector<Directive>{{"", Level::Error}}));
  EXPECT_EQ(parse_filter("off"), (std::vector<Directive>{{"", Level::Off}}));
}

struct FilterCase {
  const char* filter;
  const char* target;
  Level level;
  bool passes;
};

TEST(LogFilter, LongestTargetPrefixDecides) {
  const FilterCase cases[] = {
      // No directive: errors only.
      {"", "fairwind_desktop", Level::Error, true},
      {"", "fairwind_desktop", Level::Warn, false},
      {"", "fairwind_desktop", Level::Info, false},
      {"nonsense=loud", "fairwind_desktop", Level::Info, false},
      // A default level.
      {"info", "fairwind_desktop", Level::Info, true},
      {"info", "fairwind_desktop::lcu::watcher", Level::Debug, false},
      {"warn", "anything", Level::Warn, true},
      // Longer prefixes win, whatever their order.
      {"warn,fairwind_desktop::lcu=debug", "fairwind_desktop::lcu::connector", Level::Debug, true},
      {"warn,fairwind_desktop::lcu=debug", "fairwind_desktop::overlay::resolver", Level::Info, false},
      {"fairwind_desktop::lcu::watcher=error,fairwind_desktop::lcu=debug", "fairwind_desktop::lcu::watcher",
       Level::Info, false},
      {"fairwind_desktop::lcu=debug,fairwind_desktop::lcu::watcher=error", "fairwind_desktop::lcu::connector",
       Level::Debug, true},
      {"debug,fairwind_desktop::lcu=off", "fairwind_desktop::lcu", Level::Error, false},
      // A target directive does not affect other targets, which keep the error default.
      {"fairwind_desktop::lcu=info", "fairwind_desktop", Level::Warn, false},
      {"fairwind_desktop::lcu=info", "fairwind_desktop", Level::Error, true},
      // A bare target admits every level of it.
      {"fairwind_desktop::overlay", "fairwind_desktop::overlay::resolver", Level::Debug, true},
  };
  for (const auto& c : cases) {
    const auto directives = parse_filter(c.filter);
    const bool passes = static_cast<int>(c.level) <= static_cast<int>(max_level_for(directives, c.target));
    EXPECT_EQ(passes, c.passes) << "filter '" << c.filter << "' target " << c.target << " level "
                                << level_name(c.level);
  }
}

TEST(LogFilter, StyleAndLevelsParse) {
  EXPECT_EQ(parse_style("always"), Style::Always);
  EXPECT_EQ(parse_style("never"), Style::Never);
  EXPECT_EQ(parse_style("auto"), Style::Auto);
  EXPECT_EQ(parse_style("ALWAYS"), Style::Auto);
  EXPECT_EQ(parse_level("Warn"), Level::Warn);
  EXPECT_EQ(parse_level("verbose"), std::nullopt);
}

class CapturedLog : public ::testing::Test {
 protected:
  void SetUp() override {
    set_sink([this](Level, std::string_view, std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    });
  }
  void TearDown() override {
    set_sink({});
    init({});
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

TEST_F(CapturedLog, WritesOnlyWhatTheFilterAdmits) {
  init({parse_filter("warn,fairwind_desktop::lcu=debug"), Style::Never});
  info("fairwind_desktop", "Base URL: {} (channel: {})", "https://x", "stable");
  warn("fairwind_desktop", "Preloader center failed: {}", "no screen");
  debug("fairwind_desktop::lcu::connector", "answer {}", 42);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("WARN"), std::string::npos);
  EXPECT_NE(lines[0].find(" fairwind_desktop] Preloader center failed: no screen"), std::string::npos);
  EXPECT_NE(lines[1].find("DEBUG fairwind_desktop::lcu::connector] answer 42"), std::string::npos);
  EXPECT_TRUE(enabled("fairwind_desktop::lcu::watcher", Level::Debug));
  EXPECT_FALSE(enabled("fairwind_desktop", Level::Info));
}

TEST_F(CapturedLog, UnsetFilterLetsOnlyErrorsThrough) {
  init({});
  info("fairwind_desktop", "Base URL: {} (channel: {})", "https://x", "stable");
  warn("fairwind_desktop", "w");
  error("fairwind_desktop", "Failed to create main window: {}", "boom");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ERROR fairwind_desktop] Failed to create main window: boom"), std::string::npos);
}

TEST(LogLine, IsOneLineWithTimeLevelAndTarget) {
  const auto plain = format_line(Level::Info, "fairwind_desktop", "hello", false);
  EXPECT_EQ(plain.find('\n'), std::string::npos);
  EXPECT_EQ(plain.front(), '[');
  EXPECT_NE(plain.find("Z INFO  fairwind_desktop] hello"), std::string::npos);
  const auto coloured = format_line(Level::Error, "t", "m", true);
  EXPECT_NE(coloured.find("\x1b[31mERROR\x1b[0m"), std::string::npos);
}

}  // namespace
}  // namespace fairwind::log
