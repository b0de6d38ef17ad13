#include "permissions/wildcard.hpp"

namespace fairwind::permissions {

namespace {
// Stray bytes are mapped above the last code point so that they can never
// equal a real character.
constexpr char32_t kStrayByteBase = 0x110000;

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
}  // namespace

std::pair<char32_t, std::size_t> WildcardPattern::decode(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    return {kStrayByteBase + lead, 1};
  }
  if (at + length > text.size()) return {kStrayByteBase + lead, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[at + i]);
    if (!continuation(b)) return {kStrayByteBase + lead, 1};
    value = (value << 6) | (b & 0x3F);
  }
  // Over-long forms, surrogates and values past the range are not characters.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {kStrayByteBase + lead, 1};
  return {value, length};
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
