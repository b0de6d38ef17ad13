// URL patterns for the pages that may invoke built-in commands, written as
// pattern strings ("https://*.example.com", "http://localhost:*") and matched
// component by component against a parsed page address.
//
// Supported syntax: literal text, "*" (any run of characters, "/" and "."
// included) and "\" escapes. Named groups, regular-expression groups, "{...}"
// groups and modifiers are refused when the pattern is compiled, so data that
// needs them fails loudly at start-up instead of matching the wrong pages.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "permissions/wildcard.hpp"
#include "url/url.hpp"

namespace fairwind::permissions {

// The component texts of a compiled pattern, scheme and host lower-cased and
// a default port written as the empty text.
struct UrlPatternComponents {
  std::string protocol;
  std::string username;
  std::string password;
  std::string hostname;
  std::string port;
  std::string pathname;
  std::string search;
  std::string hash;
  bool operator==(const UrlPatternComponents&) const = default;
};

class UrlPattern {
 public:
  // The text must name a scheme and a host ("scheme://host..."). A pathname,
  // search or hash that the text leaves out or leaves empty, and a pathname
  // of just "/", become "*": a pattern without a path admits every path,
  // query and fragment on its origin. The user name, password and port that
  // the text leaves out match only their empty value, so a pattern without a
  // port admits only the scheme's default port.
  [[nodiscard]] static std::expected<UrlPattern, std::string> compile(std::string_view text);

  // An address whose host has an empty label (host_has_empty_label) matches
  // no pattern.
  bool matches(const Url& url) const;
  // An address that does not parse matches no pattern.
  bool matches(std::string_view url) const;

  const std::string& source() const { return source_; }
  const UrlPatternComponents& components() const { return components_; }

 private:
  std::string source_;
  UrlPatternComponents components_;
  WildcardPattern protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

}  // namespace fairwind::permissions
