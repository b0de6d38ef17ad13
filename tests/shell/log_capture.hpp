// Captures the records written while it lives, every level let through.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "log/log.hpp"

namespace fairwind::testing {

// Defaulted equality lets tests compare whole record vectors at once.
struct LogRecord {
  log::Level level;
  std::string target;
  std::string message;
  bool operator==(const LogRecord&) const = default;
};

class LogCapture {
 public:
  LogCapture() {
    // Logging is reinitialised before the sink is installed, so records arrive at the debug
    // filter.
    log::init({log::parse_filter("debug"), log::Style::Never});
    log::set_sink([this](log::Level level, std::string_view target, std::string_view line) {
      // The message kept is the text after the first "] ". A line without that marker is stored
      // whole.
      const auto at = line.find("] ");
      std::lock_guard lock(mutex_);
      records_.push_back({level, std::string(target), std::string(line.substr(at == line.npos ? 0 : at + 2))});
    });
  }
  // The sink is cleared before logging is reset, so no later record reaches a capture that has
  // been destroyed.
  ~LogCapture() {
    log::set_sink({});
    log::init({});
  }
  // Copying is barred because the installed sink holds this object's address.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }

 private:
  // The mutex is mutable so the const records() can lock it. Pushes from the sink and copies out
  // share this one lock.
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

}  // namespace fairwind::testing
