/*
 * Parses an absolute http, https, ws or wss URL into its fields and writes it back out. parse
 * strips controls, reads and lower-cases the scheme, skips any run of slashes, cuts the authority
 * at the first slash, back-slash, '?' or '#', splits the user info at the last '@', then the host
 * and port, and leaves the rest to the path, query and fragment step, which resolves dot segments.
 * origin and href rebuild text from the fields.
 */
#include "url/url.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "text/ascii.hpp"

namespace fairwind {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool forbidden_host_char(char c) {
  // The explicit length of 18 is needed because the list begins with a NUL, which would otherwise
  // end the literal at once.
  static constexpr std::string_view forbidden = std::string_view("\0\t\n\r #/:<>?@[\\]^|%", 18);
  return forbidden.find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

std::string strip_controls(std::string_view text) {
  // Leading and trailing C0 controls and spaces are removed; tabs and
  // newlines anywhere are removed.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

// Removes "." and ".." segments.
std::string normalise_path(std::string_view path) {
  std::string out;
  std::vector<std::string> segments;
  // Dot segments match case-insensitively, in percent-encoded forms too, and ".." pops the
  // previous segment but never climbs above the root: "/a/./b/%2E%2E/c" gives "/a/c", and "/.."
  // gives "/".
  std::size_t i = 1;  // path begins with '/'
  while (i <= path.size()) {
    const auto slash = path.find('/', i);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    std::string segment(path.substr(i, end - i));
    const std::string folded = ascii_lowered(segment);
    const bool last = slash == std::string_view::npos;
    if (folded == ".." || folded == ".%2e" || folded == "%2e." || folded == "%2e%2e") {
      if (!segments.empty()) segments.pop_back();
      // A dot segment at the end leaves an empty last segment, which keeps the trailing slash:
      // "/a/b/.." gives "/a/".
      if (last) segments.emplace_back();
    } else if (folded == "." || folded == "%2e") {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(std::move(segment));
    }
    if (last) break;
    i = slash + 1;
  }
  for (const auto& s : segments) out += "/" + s;
  return out.empty() ? "/" : out;
}

}  // namespace

std::optional<std::uint16_t> Url::default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

namespace {

// The port after the host (":port", or nothing), absent when it is the
// scheme's default or not given.
std::expected<std::optional<std::uint16_t>, std::string> port_of(std::string_view after_host,
                                                                 const std::string& scheme) {
  if (after_host.empty()) return std::nullopt;
  const auto digits = after_host.substr(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::unexpected("invalid port number");
    // Testing after each digit keeps the sum from overflowing: "65536" fails at its last digit,
    // while "0080" reads as 80 and is then dropped for http as the default.
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    if (port > 65535) return std::unexpected("invalid port number");
  }
  if (port == *Url::default_port(scheme)) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

// What follows the authority: the path (normalised), the query and the
// fragment.
void take_path_query_fragment(std::string_view rest, Url& url) {
  // The fragment is cut first, so in "/p?q#f?g" the fragment is "f?g" and the query "q"; a bare
  // "?" or "#" gives an empty string, not none.
  const auto fragment_at = rest.find('#');
  if (fragment_at != std::string_view::npos) {
    url.fragment = std::string(rest.substr(fragment_at + 1));
    rest = rest.substr(0, fragment_at);
  }
  const auto query_at = rest.find('?');
  if (query_at != std::string_view::npos) {
    url.query = std::string(rest.substr(query_at + 1));
    rest = rest.substr(0, query_at);
  }
  std::string path(rest);
  // rest is empty or begins with '/' or a back-slash here, because the authority ended at one of
  // those or at '?' or '#', which were cut above; normalise_path needs that leading slash, and
  // "\a\..\b" reads as "/b".
  std::replace(path.begin(), path.end(), '\\', '/');
  url.path = path.empty() ? "/" : normalise_path(path);
}

}  // namespace

std::expected<Url, std::string> Url::parse(std::string_view raw) {
  const std::string text = strip_controls(raw);
  std::string_view rest = text;
  Url url;

  const auto colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(rest.front()))
    return std::unexpected("relative URL without a base");
  for (char c : rest.substr(0, colon)) {
    if (!(is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
      return std::unexpected("relative URL without a base");
    url.scheme.push_back(ascii_lower(c));
  }
  // Only the four special schemes have a default port, so this is also the scheme check.
  if (!default_port(url.scheme)) return std::unexpected("unsupported URL scheme '" + url.scheme + "'");
  rest.remove_prefix(colon + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);

  const auto authority_end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);

  // The last '@' ends the user info and the first ':' ends the user name, so "u:p@ss@h" gives user
  // "u", password "p@ss" and host "h".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const auto userinfo = authority.substr(0, at);
    const auto sep = userinfo.find(':');
    url.username = std::string(userinfo.substr(0, sep));
    if (sep != std::string_view::npos) url.password = std::string(userinfo.substr(sep + 1));
    authority.remove_prefix(at + 1);
  }

  std::string_view host = authority;
  // A bracketed host keeps its brackets and skips the character check; only a ':' may follow the
  // ']'.
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return std::unexpected("invalid IPv6 address");
    url.host = std::string(host.substr(0, close + 1));
    host.remove_prefix(close + 1);
    if (!host.empty() && host.front() != ':') return std::unexpected("invalid IPv6 address");
  } else {
    // The last ':' starts the port: "h:8080" gives host "h" and ":8080"; without a colon the whole
    // authority is the host.
    const auto port_sep = host.rfind(':');
    url.host = std::string(host.substr(0, port_sep));
    host = port_sep == std::string_view::npos ? std::string_view{} : host.substr(port_sep);
  }
  if (url.host.empty()) return std::unexpected("empty host");
  url.host = ascii_lowered(url.host);
  if (url.host.front() != '[' && std::any_of(url.host.begin(), url.host.end(), forbidden_host_char))
    return std::unexpected("invalid domain character");

  auto port = port_of(host, url.scheme);
  if (!port) return std::unexpected(port.error());
  url.port = *port;
  take_path_query_fragment(rest, url);
  return url;
}

std::string Url::origin() const {
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::uint16_t Url::effective_port() const { return port ? *port : *default_port(scheme); }

std::string Url::href() const {
  std::string out = scheme + "://";
  // The '@' appears when either part is set; a password alone gives ":p@".
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) out += ":" + password;
    out += "@";
  }
  out += host;
  if (port) out += ":" + std::to_string(*port);
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

bool host_has_empty_label(std::string_view host) {
  return host.starts_with('.') || host.ends_with('.') || host.find("..") != std::string_view::npos;
}

std::string path_segment(std::string_view id) {
  static constexpr char hex[] = "0123456789ABCDEF";
  // A whole "." or ".." would read as a dot segment, so its dots are encoded, ".." becoming
  // "%2E%2E", while "a.b" stays as it is.
  const bool dots_only = id == "." || id == "..";
  std::string out;
  out.reserve(id.size());
  for (const char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       c == '-' || c == '_' || c == '~' || (c == '.' && !dots_only);
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('%');
      // Two upper-case hex digits per byte: "/" becomes "%2F" and a space "%20".
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 0xF]);
    }
  }
  return out;
}

}  // namespace fairwind
