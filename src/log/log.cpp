/*
 * Holds the log filter and colour choice as one immutable Installed snapshot behind an atomic
 * shared_ptr, replaced whole by init. The helpers call enabled, then write, which formats the line
 * and gives it to the sink if one is set, else to standard error under write_mutex, the lock flush
 * also takes.
 */
#include "log/log.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "text/ascii.hpp"

namespace fairwind::log {
namespace {

// Only spaces and tabs are trimmed.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

struct Installed {
  std::vector<Directive> directives;
  bool colour = false;
};

// The configuration is replaced whole and read through an atomic shared_ptr,
// so a record written from any thread sees one consistent filter.
std::atomic<std::shared_ptr<const Installed>>& installed() {
  static std::atomic<std::shared_ptr<const Installed>> value{std::make_shared<const Installed>()};
  return value;
}

std::atomic<std::shared_ptr<const Sink>> sink{nullptr};
std::mutex write_mutex;

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    case Level::Off: break;
  }
  return "OFF";
}

std::optional<Level> parse_level(std::string_view text) {
  const std::string lower = ascii_lowered(text);
  if (lower == "off") return Level::Off;
  if (lower == "error") return Level::Error;
  if (lower == "warn") return Level::Warn;
  if (lower == "info") return Level::Info;
  if (lower == "debug") return Level::Debug;
  if (lower == "trace") return Level::Trace;
  return std::nullopt;
}

std::vector<Directive> parse_filter(std::string_view text) {
  std::vector<Directive> out;
  // Example: "warn, fairwind_desktop::lcu=debug,,x=loud" gives {"", Warn} and
  // {"fairwind_desktop::lcu", Debug}; the empty part is skipped and "x=loud" is dropped because
  // its level does not parse.
  while (!text.empty()) {
    const auto comma = text.find(',');
    std::string_view part = trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (part.empty()) continue;
    const auto eq = part.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_level(part)) {
        out.push_back({"", *level});
      } else {
        // A bare word that is not a level is a target with every level enabled.
        out.push_back({std::string(part), Level::Trace});
      }
      continue;
    }
    const auto target = trim(part.substr(0, eq));
    const auto level = parse_level(trim(part.substr(eq + 1)));
    if (!level) continue;
    out.push_back({std::string(target), *level});
  }
  return out;
}

Style parse_style(std::string_view text) {
  // Matched exactly and case-sensitively; any other text means Auto.
  if (text == "always") return Style::Always;
  if (text == "never") return Style::Never;
  return Style::Auto;
}

Config config_from_environment() {
  Config config;
  if (const char* filter = std::getenv("FAIRWIND_LOG")) config.directives = parse_filter(filter);
  if (const char* style = std::getenv("FAIRWIND_LOG_STYLE")) config.style = parse_style(style);
  return config;
}

void init(Config config) {
  auto next = std::make_shared<Installed>();
  next->directives = std::move(config.directives);
  // Auto colours only when file descriptor 2 is a terminal.
  next->colour = config.style == Style::Always || (config.style == Style::Auto && ::isatty(2) == 1);
  installed().store(std::move(next));
}

Level max_level_for(const std::vector<Directive>& directives, std::string_view target) {
  const Directive* best = nullptr;
  for (const auto& d : directives) {
    // A default directive's empty target is a prefix of every target, so it always matches but
    // loses to any longer prefix. Matching is by characters, not by "::" segments. Example: with
    // the filter above, "fairwind_desktop::lcu::watcher" takes Debug and "other" takes Warn.
    if (!target.starts_with(d.target)) continue;
    // Later directives of the same length override earlier ones.
    if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
  }
  return best ? best->level : Level::Error;
}

bool enabled(std::string_view target, Level level) {
  if (level == Level::Off) return false;
  const auto config = installed().load();
  // Levels run from Error = 1 to Trace = 5, so a record passes when its number does not exceed the
  // target's maximum.
  return static_cast<int>(level) <= static_cast<int>(max_level_for(config->directives, target));
}

std::string format_line(Level level, std::string_view target, std::string_view message, bool colour) {
  using namespace std::chrono;
  // The time is UTC cut to whole seconds; {:<5} pads the level name so "INFO" and "WARN" line up
  // with "DEBUG".
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day ymd{day};
  const hh_mm_ss hms{now - day};
  std::string_view open, close;
  if (colour) {
    close = "\x1b[0m";
    switch (level) {
      case Level::Error: open = "\x1b[31m"; break;
      case Level::Warn: open = "\x1b[33m"; break;
      case Level::Info: open = "\x1b[32m"; break;
      case Level::Debug: open = "\x1b[34m"; break;
      default: open = "\x1b[36m"; break;
    }
  }
  return fmt::format("[{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z {}{:<5}{} {}] {}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), open, level_name(level), close, target, message);
}

void write(Level level, std::string_view target, std::string_view message) {
  const auto config = installed().load();
  // The sink gets the uncoloured line without a newline; for standard error the newline is added
  // and the whole line goes out in one fwrite under the lock, so lines of different threads do not
  // mix.
  if (auto s = sink.load()) {
    (*s)(level, target, format_line(level, target, message, false));
    return;
  }
  std::string line = format_line(level, target, message, config->colour);
  line.push_back('\n');
  std::lock_guard lock(write_mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void flush() {
  std::lock_guard lock(write_mutex);
  std::fflush(stderr);
}

// An empty function stores null, which sends records back to standard error.
void set_sink(Sink s) { sink.store(s ? std::make_shared<const Sink>(std::move(s)) : nullptr); }

}  // namespace fairwind::log
