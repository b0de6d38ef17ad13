// Logging facade: records with a level and a target (the module path, such as
// "fairwind_desktop::lcu::watcher"), filtered by directives taken from the
// environment, written one line each to standard error.
// Thread-safe: every thread logs; a line is written whole, and a filter or
// sink installed meanwhile applies from one record to the next.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fairwind::log {

enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);
std::optional<Level> parse_level(std::string_view text);

// One directive of a filter: a default level (empty target) or a target prefix
// with its level.
struct Directive {
  std::string target;
  Level level = Level::Error;
  bool operator==(const Directive&) const = default;
};

// Parses a filter such as "warn,fairwind_desktop::lcu=debug". Directives are
// separated by commas; a bare level is the default level, a bare target means
// every level for that target, "target=level" sets its level. Parts that are
// neither are ignored. An empty result means "errors only".
std::vector<Directive> parse_filter(std::string_view text);

enum class Style { Auto, Always, Never };
Style parse_style(std::string_view text);

struct Config {
  std::vector<Directive> directives;
  Style style = Style::Auto;
};

// Reads FAIRWIND_LOG and FAIRWIND_LOG_STYLE.
Config config_from_environment();

// Installs the configuration for the whole process. Called once by start-up;
// tests may call it again.
void init(Config config);

// The level a record of this target must not exceed to be written: the
// directive with the longest matching target prefix wins, else the default
// directive, else errors only.
Level max_level_for(const std::vector<Directive>& directives, std::string_view target);

bool enabled(std::string_view target, Level level);

// Writes one record; callers normally use the helpers below.
void write(Level level, std::string_view target, std::string_view message);

// Flushes standard error; used before the process ends.
void flush();

// Where records go (tests capture them). An empty sink restores standard
// error. The sink receives the line without colour and without newline.
using Sink = std::function<void(Level, std::string_view target, std::string_view line)>;
void set_sink(Sink sink);

// The line written for a record, without the trailing newline.
std::string format_line(Level level, std::string_view target, std::string_view message, bool colour);

template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(target, level)) return;
  write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Debug, target, format, std::forward<Args>(args)...);
}

}  // namespace fairwind::log
