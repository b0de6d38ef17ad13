// Which page addresses the program trusts besides its own origin: the remote
// patterns of its access table. The program takes them, compiled, from the
// table in its application context; a web process, which holds no table, is
// handed their texts when it starts and compiles just those.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "permissions/url_pattern.hpp"

namespace fairwind {

enum class PageOrigin {
  Local,    // the application's own origin
  Remote,   // an address that one of the remote patterns admits
  Foreign,  // anything else
};

// Immutable once made; safe to share between threads.
class PageOrigins {
 public:
  // No remote page at all.
  PageOrigins() = default;
  explicit PageOrigins(std::vector<permissions::UrlPattern> remote) : remote_(std::move(remote)) {}
  // From the patterns' texts; a text that does not compile is refused.
  [[nodiscard]] static std::expected<PageOrigins, std::string> compile(const std::vector<std::string>& texts);

  [[nodiscard]] PageOrigin classify(std::string_view url) const;
  // The patterns' texts, as compile() takes them.
  [[nodiscard]] std::vector<std::string> texts() const;

 private:
  std::vector<permissions::UrlPattern> remote_;
};

}  // namespace fairwind
