// Glob patterns for window and web-view labels: "*" matches any run of
// characters, "?" one character, "[abc]", "[a-z]" and "[!abc]" one character
// of (or not of) a set; everything else stands for itself, case included.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "permissions/wildcard.hpp"

namespace fairwind::permissions {

class GlobPattern {
 public:
  [[nodiscard]] static std::expected<GlobPattern, std::string> compile(std::string_view text);

  bool matches(std::string_view label) const { return pattern_.matches(label); }
  const std::string& source() const { return source_; }

 private:
  std::string source_;
  WildcardPattern pattern_;
};

}  // namespace fairwind::permissions
