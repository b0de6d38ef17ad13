/*
 * Compiles URL patterns into eight per-component WildcardPatterns and matches URLs against them.
 * `compile` splits the text into scheme, user information, host, port, path, query and fragment.
 * It lowercases the scheme and host, writes the port in one canonical form and turns absent or
 * empty path, query and fragment into "*". Each component is then compiled; in this syntax "*" is
 * the only wildcard and "\" escapes the next character. `matches` requires every component of a
 * parsed Url to match, and a string that does not parse matches nothing.
 */
#include "permissions/url_pattern.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "text/ascii.hpp"

namespace fairwind::permissions {

namespace {

using Error = std::unexpected<std::string>;

enum class Component { protocol, username, password, hostname, port, pathname, search, hash };

std::string_view component_name(Component component) {
  switch (component) {
    case Component::protocol: return "scheme";
    case Component::username: return "user name";
    case Component::password: return "password";
    case Component::hostname: return "host";
    case Component::port: return "port";
    case Component::pathname: return "path";
    case Component::search: return "query";
    case Component::hash: return "fragment";
  }
  return "";
}

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Control characters are refused everywhere. A bracketed host accepts only lowercase hex digits,
// ":", "." and the brackets; a port accepts only digits.
bool literal_allowed(Component component, char c, bool bracketed_host) {
  const auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u == 0x7f) return false;
  switch (component) {
    case Component::protocol: return (c >= 'a' && c <= 'z') || is_digit(c) || c == '+' || c == '-' || c == '.';
    case Component::hostname:
      if (bracketed_host) return (c >= 'a' && c <= 'f') || is_digit(c) || c == ':' || c == '.' || c == '[' || c == ']';
      return std::string_view(" #/:<>?@[\\]^|%").find(c) == std::string_view::npos;
    case Component::port: return is_digit(c);
    default: return c != ' ';
  }
}

// Finds the first unescaped character of `set` at or after `from`. A "?" that
// follows a "*" would be a modifier of it, which this syntax does not have.
std::expected<std::size_t, std::string> find_delimiter(std::string_view text, std::string_view set, std::size_t from) {
  bool after_star = false;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    // The escaped character is skipped, so an escaped delimiter never ends a part.
    if (c == '\\') {
      ++i;
      after_star = false;
      continue;
    }
    if (set.find(c) != std::string_view::npos) {
      if (c == '?' && after_star) return Error("modifiers are not supported");
      return i;
    }
    after_star = c == '*';
  }
  // npos means the text has none of these delimiters; an error is kept for the modifier case.
  return std::string_view::npos;
}

std::expected<WildcardPattern, std::string> compile_component(Component component, std::string_view text,
                                                              bool bracketed_host) {
  WildcardPattern pattern;
  const auto fail = [&](std::string_view why) {
    return Error(fmt::format("{} in the {} '{}'", why, component_name(component), text));
  };
  std::string literal;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '*') {
      // "**", "*?" and "*+" are refused.
      if (i + 1 < text.size() && (text[i + 1] == '?' || text[i + 1] == '+' || text[i + 1] == '*'))
        return fail("a modifier");
      pattern.add_literal(literal);
      literal.clear();
      pattern.add_any_run();
      continue;
    }
    if (c == '(' || c == ')' || c == '{' || c == '}') return fail("a group");
    // In a bracketed host ":" followed by a hex letter is normal, as in "[::abcd]", so only other
    // hosts refuse it.
    if (c == ':' && i + 1 < text.size() && is_name_start(text[i + 1]) && !bracketed_host) return fail("a named group");
    if (c == '\\') {
      // An escaped character is still checked for its component, so "\*" is a literal "*" in a
      // host but is refused in a port.
      if (++i == text.size()) return fail("a trailing escape");
      c = text[i];
    }
    if (!literal_allowed(component, c, bracketed_host)) return fail(fmt::format("the character '{}'", c));
    literal.push_back(c);
  }
  pattern.add_literal(literal);
  return pattern;
}

// A port written as digits alone is read as a number, so "080" and "80" are
// one port; the scheme's default port is the empty text, as in a parsed URL.
std::expected<std::string, std::string> canonical_port(std::string_view port, std::string_view protocol) {
  // A port that is not all digits, such as "*", and an empty port are kept unchanged.
  if (port.empty() || !std::all_of(port.begin(), port.end(), is_digit)) return std::string(port);
  std::uint32_t value = 0;
  for (char c : port) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // The check runs after every digit, so `value` stays far below the 32-bit limit. "080" reads
    // as 80.
    if (value > 65535) return Error(fmt::format("the port '{}' is out of range", port));
  }
  // When the scheme's default port equals the value, the port becomes empty; otherwise it is the
  // number without leading zeros, so "080" gives "80".
  if (const auto standard = Url::default_port(protocol); standard && *standard == value) return std::string();
  return std::to_string(value);
}

// The texts of a pattern's components as written, before they are
// normalised; absent where the pattern leaves a component out.
struct PatternParts {
  std::string_view protocol;
  std::optional<std::string_view> username, password;
  std::string_view hostname;
  std::optional<std::string_view> port, pathname, search, hash;
  bool bracketed = false;  // an IPv6 host
};

// "scheme://": the scheme, and the text after "//" in `rest`.
std::expected<std::string_view, std::string> split_scheme(std::string_view text, std::string_view& rest) {
  // The first unescaped ":" ends the scheme; one at position 0 leaves an empty scheme and fails.
  const auto colon = find_delimiter(text, ":", 0);
  if (!colon) return Error(colon.error());
  if (*colon == std::string_view::npos || *colon == 0) return Error("no scheme");
  rest = text.substr(*colon + 1);
  if (!rest.starts_with("//")) return Error("no host (the pattern must begin with \"scheme://host\")");
  rest.remove_prefix(2);
  return text.substr(0, *colon);
}

// "user:password@host:port".
std::expected<void, std::string> split_authority(std::string_view authority, PatternParts& parts) {
  // The last "@" ends the user information; an escaped one is part of a host.
  std::size_t at_sign = std::string_view::npos;
  // The last unescaped "@" wins, so any earlier "@" belongs to the user information.
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '\\')
      ++i;
    else if (authority[i] == '@')
      at_sign = i;
  }
  if (at_sign != std::string_view::npos) {
    const auto userinfo = authority.substr(0, at_sign);
    // With no ":", `substr` with npos takes the whole text as the user name, and the password
    // stays absent.
    const auto sep = find_delimiter(userinfo, ":", 0);
    if (!sep) return Error(sep.error());
    parts.username = userinfo.substr(0, *sep);
    if (*sep != std::string_view::npos) parts.password = userinfo.substr(*sep + 1);
    authority.remove_prefix(at_sign + 1);
  }

  parts.hostname = authority;
  parts.bracketed = authority.starts_with('[');
  std::size_t port_sep = std::string_view::npos;
  if (parts.bracketed) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return Error("an IPv6 host without its closing ']'");
    // After "]" only ":port" may follow, as in "[::1]:8080".
    if (close + 1 < authority.size() && authority[close + 1] != ':') return Error("text after an IPv6 host");
    if (close + 1 < authority.size()) port_sep = close + 1;
  } else {
    const auto sep = find_delimiter(authority, ":", 0);
    if (!sep) return Error(sep.error());
    port_sep = *sep;
  }
  if (port_sep != std::string_view::npos) {
    parts.hostname = authority.substr(0, port_sep);
    parts.port = authority.substr(port_sep + 1);
  }
  if (parts.hostname.empty()) return Error("an empty host");
  return {};
}

// "/path?query#fragment", each part optional.
std::expected<void, std::string> split_path_query_fragment(std::string_view rest, PatternParts& parts) {
  // The path exists only when the rest starts with "/". It runs up to the first unescaped "?" or
  // "#".
  if (!rest.empty() && rest.front() == '/') {
    const auto end = find_delimiter(rest, "?#", 0);
    if (!end) return Error(end.error());
    parts.pathname = rest.substr(0, *end);
    rest = *end == std::string_view::npos ? std::string_view{} : rest.substr(*end);
  }
  if (!rest.empty() && rest.front() == '?') {
    const auto end = find_delimiter(rest, "#", 1);
    if (!end) return Error(end.error());
    // The "?" itself is left out of the query.
    parts.search = rest.substr(1, *end == std::string_view::npos ? std::string_view::npos : *end - 1);
    rest = *end == std::string_view::npos ? std::string_view{} : rest.substr(*end);
  }
  if (!rest.empty() && rest.front() == '#') parts.hash = rest.substr(1);
  return {};
}

std::expected<PatternParts, std::string> split_pattern(std::string_view text) {
  PatternParts parts;
  std::string_view rest;
  const auto protocol = split_scheme(text, rest);
  if (!protocol) return Error(protocol.error());
  parts.protocol = *protocol;

  // The authority ends at the first unescaped "/", "?" or "#".
  const auto authority_end = find_delimiter(rest, "/?#", 0);
  if (!authority_end) return Error(authority_end.error());
  if (auto split = split_authority(rest.substr(0, *authority_end), parts); !split) return Error(split.error());
  rest = *authority_end == std::string_view::npos ? std::string_view{} : rest.substr(*authority_end);
  if (auto split = split_path_query_fragment(rest, parts); !split) return Error(split.error());
  return parts;
}

}  // namespace

std::expected<UrlPattern, std::string> UrlPattern::compile(std::string_view text) {
  const auto fail = [&](std::string_view why) { return Error(fmt::format("URL pattern '{}': {}", text, why)); };
  const auto written = split_pattern(text);
  if (!written) return fail(written.error());
  const auto& [protocol, username, password, hostname, port, pathname, search, hash, bracketed] = *written;

  UrlPattern pattern;
  pattern.source_ = std::string(text);
  auto& c = pattern.components_;
  // The scheme and host are lowercased; the user name, password, path, query and fragment keep
  // their case.
  c.protocol = ascii_lowered(protocol);
  c.username = std::string(username.value_or(""));
  c.password = std::string(password.value_or(""));
  c.hostname = ascii_lowered(hostname);
  const auto canonical = canonical_port(port.value_or(""), c.protocol);
  if (!canonical) return fail(canonical.error());
  c.port = *canonical;
  // An absent or empty part matches anything, and so does a path of "/".
  enum class Widen { Empty, EmptyOrRoot };
  const auto widened = [](std::optional<std::string_view> part, Widen widen) {
    if (!part || part->empty() || (widen == Widen::EmptyOrRoot && *part == "/")) return std::string("*");
    return std::string(*part);
  };
  c.pathname = widened(pathname, Widen::EmptyOrRoot);
  c.search = widened(search, Widen::Empty);
  c.hash = widened(hash, Widen::Empty);

  // Pairs each target with its component and text, so one loop compiles all eight and names the
  // failing component in its error.
  const std::pair<WildcardPattern*, std::pair<Component, const std::string*>> parts[] = {
      {&pattern.protocol_, {Component::protocol, &c.protocol}},
      {&pattern.username_, {Component::username, &c.username}},
      {&pattern.password_, {Component::password, &c.password}},
      {&pattern.hostname_, {Component::hostname, &c.hostname}},
      {&pattern.port_, {Component::port, &c.port}},
      {&pattern.pathname_, {Component::pathname, &c.pathname}},
      {&pattern.search_, {Component::search, &c.search}},
      {&pattern.hash_, {Component::hash, &c.hash}},
  };
  for (const auto& [target, source] : parts) {
    // The bracketed-host rules apply only to the hostname.
    auto compiled = compile_component(source.first, *source.second, bracketed && source.first == Component::hostname);
    if (!compiled) return fail(compiled.error());
    *target = std::move(*compiled);
  }
  return pattern;
}

bool UrlPattern::matches(const Url& url) const {
  // "*.example.com" would take ".example.com" with an empty "*"; a name with
  // an empty label is no server of the pattern's domain.
  if (host_has_empty_label(url.host)) return false;
  // An absent port compares as empty text, which is the form `canonical_port` gives to a pattern
  // written with the scheme's default port.
  const std::string port = url.port ? std::to_string(*url.port) : std::string();
  return protocol_.matches(url.scheme) && hostname_.matches(url.host) && port_.matches(port) &&
         username_.matches(url.username) && password_.matches(url.password) && pathname_.matches(url.path) &&
         search_.matches(url.query.value_or("")) && hash_.matches(url.fragment.value_or(""));
}

// Text that does not parse matches nothing.
bool UrlPattern::matches(std::string_view url) const {
  const auto parsed = Url::parse(url);
  return parsed && matches(*parsed);
}

}  // namespace fairwind::permissions
