/*
 * Compiles glob text from left to right into a WildcardPattern. Each "*" or "?" becomes one
 * wildcard piece, each bracketed class becomes one class piece, and each run of other characters
 * becomes one literal. The text is kept as written for `source()`.
 */
#include "permissions/glob.hpp"

#include <fmt/format.h>

namespace fairwind::permissions {

std::expected<GlobPattern, std::string> GlobPattern::compile(std::string_view text) {
  GlobPattern glob;
  glob.source_ = std::string(text);
  const auto fail = [&](std::string_view why) {
    return std::unexpected(fmt::format("glob pattern '{}': {}", text, why));
  };

  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '*') {
      glob.pattern_.add_any_run();
      ++at;
    } else if (c == '?') {
      glob.pattern_.add_any_char();
      ++at;
    } else if (c == '[') {
      std::size_t i = at + 1;
      // Only a "!" directly after "[" negates the class.
      const bool negated = i < text.size() && text[i] == '!';
      if (negated) ++i;
      WildcardPattern::Ranges ranges;
      // A "]" right after the opening bracket is a member, not the end.
      bool first = true;
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == ']' && !first) {
          closed = true;
          ++i;
          break;
        }
        first = false;
        // `decode` returns one character and its length in bytes, and that length is what moves
        // `i` on.
        const auto [low, low_length] = WildcardPattern::decode(text, i);
        i += low_length;
        char32_t high = low;
        // A "-" forms a range only when a character other than "]" follows it, so "[a-]" holds "a"
        // and "-".
        if (i + 1 < text.size() && text[i] == '-' && text[i + 1] != ']') {
          const auto [end, end_length] = WildcardPattern::decode(text, i + 1);
          if (end < low) return fail("a range in a character class runs backwards");
          high = end;
          i += 1 + end_length;
        }
        ranges.emplace_back(low, high);
      }
      // Text such as "[abc" or "[]" runs out before a closing "]" and is refused.
      if (!closed) return fail("a character class is not closed");
      glob.pattern_.add_class(negated, std::move(ranges));
      at = i;
    } else {
      const auto next = text.find_first_of("*?[", at);
      const auto end = next == std::string_view::npos ? text.size() : next;
      glob.pattern_.add_literal(text.substr(at, end - at));
      at = end;
    }
  }
  return glob;
}

}  // namespace fairwind::permissions
