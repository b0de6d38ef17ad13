/*
 * Parses semantic version strings, prints them back and orders them. parse splits off the build
 * metadata at the first '+', then the pre-release at the first '-' of what is left, then reads
 * exactly three dot-separated numbers. The ordering compares the three numbers, then the
 * pre-release identifiers, and ignores build metadata.
 */
#include "version/semver.hpp"

#include <algorithm>

namespace fairwind {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

std::expected<std::uint64_t, std::string> parse_number(std::string_view s, std::string_view what) {
  if (!all_digits(s)) return std::unexpected("invalid " + std::string(what) + " number: '" + std::string(s) + "'");
  // "0" is accepted and "01" rejected.
  if (s.size() > 1 && s.front() == '0')
    return std::unexpected(std::string(what) + " number has a leading zero: '" + std::string(s) + "'");
  std::uint64_t value = 0;
  for (char c : s) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // The check comes before multiplying: value * 10 + digit exceeds UINT64_MAX exactly when value
    // > (UINT64_MAX - digit) / 10, so "18446744073709551616" fails on its last digit while
    // "18446744073709551615" passes.
    if (value > (UINT64_MAX - digit) / 10) return std::unexpected(std::string(what) + " number is too large");
    value = value * 10 + digit;
  }
  return value;
}

// numeric_rule is set for pre-release only, so build metadata may keep a numeric identifier such
// as "001".
std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view s, bool numeric_rule,
                                                                       std::string_view what) {
  std::vector<std::string> out;
  while (true) {
    const auto dot = s.find('.');
    const auto id = s.substr(0, dot);
    // An empty piece, as in "rc..1" or after a trailing dot, is rejected.
    if (id.empty()) return std::unexpected("empty " + std::string(what) + " identifier");
    if (!std::all_of(id.begin(), id.end(), is_ident_char))
      return std::unexpected("invalid character in " + std::string(what) + " identifier '" + std::string(id) + "'");
    if (numeric_rule && all_digits(id) && id.size() > 1 && id.front() == '0')
      return std::unexpected("numeric " + std::string(what) + " identifier has a leading zero: '" + std::string(id) +
                             "'");
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out.push_back('.');
    out += p;
  }
  return out;
}

}  // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view rest = text;
  // Build metadata is cut first, so a '-' inside it, as in "1.0.0+build-7", is not read as a
  // pre-release, and only the first '-' splits: "1.2.3-rc-1.2+exp.5" gives pre-release ["rc-1",
  // "2"], build ["exp", "5"] and then 1, 2 and 3.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(rest.substr(plus + 1), false, "build metadata");
    if (!build) return std::unexpected(build.error());
    v.build = std::move(*build);
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    auto pre = parse_identifiers(rest.substr(dash + 1), true, "pre-release");
    if (!pre) return std::unexpected(pre.error());
    v.pre_release = std::move(*pre);
    rest = rest.substr(0, dash);
  }
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  const char* names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    const auto dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos))
      return std::unexpected("expected major.minor.patch, got '" + std::string(text) + "'");
    auto n = parse_number(rest.substr(0, dot), names[i]);
    if (!n) return std::unexpected(n.error());
    *fields[i] = *n;
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + join(pre_release);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version without pre-release identifiers ranks above one with them.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  const auto n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    // Numeric identifiers rank below alphanumeric ones; two numeric ones compare by length and
    // then text, so "9" < "10", and alphanumeric ones compare byte by byte, so "RC" < "rc".
    const bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Numeric identifiers have no leading zeros, so length orders first.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x <=> y; c != 0) return c;
    } else if (xn != yn) {
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // When all shared identifiers match, more identifiers rank higher: "alpha" < "alpha.1". Build
  // metadata never counts, so "1.0.0+a" and "1.0.0+b" compare equal.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace fairwind
