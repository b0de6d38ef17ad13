// A text that must never reach a log line, an error text or a debug dump: the
// League client's lockfile password and the pages' bearer tokens. It has no
// stream or fmt output of its own that would show the value; code that needs
// the value (to build a header) asks for it explicitly with expose().
#pragma once

#include <fmt/format.h>

#include <string>
#include <utility>

namespace fairwind {

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string value) : value_(std::move(value)) {}

  const std::string& expose() const { return value_; }
  bool empty() const { return value_.empty(); }

  friend bool operator==(const Secret&, const Secret&) = default;

 private:
  std::string value_;
};

}  // namespace fairwind

template <>
struct fmt::formatter<fairwind::Secret> : fmt::formatter<std::string_view> {
  auto format(const fairwind::Secret&, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format("<redacted>", ctx);
  }
};
