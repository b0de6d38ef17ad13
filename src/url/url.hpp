// A small absolute-URL parser for the special schemes (http, https, ws, wss)
// following the WHATWG URL standard's main rules: the scheme and host are
// lower-cased, a default port is dropped, an empty path becomes "/", and
// back-slashes count as slashes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace fairwind {

struct Url {
  std::string scheme;  // without ':'
  std::string username;
  std::string password;
  std::string host;
  std::optional<std::uint16_t> port;    // absent when default or not given
  std::string path;                     // begins with '/'
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'

  [[nodiscard]] static std::expected<Url, std::string> parse(std::string_view text);
  static std::optional<std::uint16_t> default_port(std::string_view scheme);

  // "scheme://host[:port]"
  std::string origin() const;
  std::string href() const;
  // The port in use: the explicit one, else the scheme's default.
  std::uint16_t effective_port() const;

  bool operator==(const Url&) const = default;
};

// Whether a host name has an empty label (".example.com", "a..example.com",
// "example.com."): no rule of the program takes such a name for one of its
// servers, so the window rule and the back end's check read it alike.
[[nodiscard]] bool host_has_empty_label(std::string_view host);

// An id as one path segment: every byte but letters, digits, "-", "_", "~" and
// "." percent-encoded, and "." and ".." whole, so no id can climb out of its
// place in the path or start a query.
[[nodiscard]] std::string path_segment(std::string_view id);

}  // namespace fairwind
