#include "permissions/wildcard.hpp"

#include "text/utf8.hpp"

namespace fairwind::permissions {

namespace {
// Stray bytes are mapped above the last code point so that they can never
// equal a real character.
constexpr char32_t kStrayByteBase = 0x110000;
}  // namespace

std::pair<char32_t, std::size_t> WildcardPattern::decode(std::string_view text, std::size_t at) {
  if (const auto decoded = decode_utf8(text, at)) return {decoded->code_point, decoded->length};
  return {kStrayByteBase + static_cast<unsigned char>(text[at]), 1};
}

void WildcardPattern::add_literal(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, length] = decode(text, at);
    elements_.push_back({Kind::literal, c, 0});
    at += length;
  }
}

void WildcardPattern::add_any_char() { elements_.push_back({Kind::any_char, 0, 0}); }

void WildcardPattern::add_class(bool negated, Ranges ranges) {
  classes_.push_back({negated, std::move(ranges)});
  elements_.push_back({Kind::char_class, 0, classes_.size() - 1});
}

void WildcardPattern::add_any_run() {
  // Neighbouring stars match what one star matches.
  if (!elements_.empty() && elements_.back().kind == Kind::any_run) return;
  elements_.push_back({Kind::any_run, 0, 0});
}

bool WildcardPattern::accepts(const Element& element, char32_t c) const {
  switch (element.kind) {
    case Kind::literal: return element.code_point == c;
    case Kind::any_char: return true;
    case Kind::char_class: {
      const auto& cls = classes_[element.class_index];
      bool inside = false;
      for (const auto& [low, high] : cls.ranges) {
        if (c >= low && c <= high) {
          inside = true;
          break;
        }
      }
      return inside != cls.negated;
    }
    case Kind::any_run: break;
  }
  return false;
}

bool WildcardPattern::matches(std::string_view text) const {
  // Every element but the star takes exactly one character, so when a later
  // element fails it is enough to let the most recent star take one more
  // character: an earlier star could only give up characters that the later
  // one can take as well.
  std::size_t p = 0;
  std::size_t at = 0;
  std::size_t star = elements_.size();  // none yet
  std::size_t star_at = 0;
  while (at < text.size()) {
    if (p < elements_.size() && elements_[p].kind == Kind::any_run) {
      star = p++;
      star_at = at;
      continue;
    }
    const auto [c, length] = decode(text, at);
    if (p < elements_.size() && accepts(elements_[p], c)) {
      ++p;
      at += length;
      continue;
    }
    if (star == elements_.size()) return false;
    p = star + 1;
    star_at += decode(text, star_at).second;
    at = star_at;
  }
  while (p < elements_.size() && elements_[p].kind == Kind::any_run) ++p;
  return p == elements_.size();
}

}  // namespace fairwind::permissions
