// Captures the log records written while it lives, under the filter given
// (every level by default), and restores the default (errors only, standard
// error) afterwards.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.hpp"

namespace fairwind::test {

struct CapturedRecord {
  log::Level level;
  std::string target;
  std::string message;
  bool operator==(const CapturedRecord&) const = default;
};

class CapturedLog {
 public:
  explicit CapturedLog(std::string_view filter = "trace") {
    log::init({log::parse_filter(filter), log::Style::Never});
    log::set_sink([this](log::Level level, std::string_view target, std::string_view line) {
      // The line reads "[<time> <LEVEL> <target>] <message>".
      const auto at = line.find("] ");
      std::lock_guard lock(mutex_);
      records_.push_back({level, std::string(target), std::string(line.substr(at == line.npos ? 0 : at + 2))});
    });
  }
  ~CapturedLog() {
    log::set_sink({});
    log::init({});
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<CapturedRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : records_) out.push_back(r.message);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<CapturedRecord> records_;
};

}  // namespace fairwind::test
