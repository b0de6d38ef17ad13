// The matching engine shared by the window-label globs and the components of
// the URL patterns: a row of single-character matchers and "any run" stars.
// It matches in one forward pass that only ever returns to the last star, so a
// page address of any length costs bounded time and no stack.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace fairwind::permissions {

class WildcardPattern {
 public:
  // Ranges of code points, both ends included.
  using Ranges = std::vector<std::pair<char32_t, char32_t>>;

  void add_literal(std::string_view text);
  void add_any_char();
  void add_class(bool negated, Ranges ranges);
  void add_any_run();

  // Whole-text match, one UTF-8 character at a time; a byte that is not part
  // of a well-formed UTF-8 sequence counts as a character of its own.
  bool matches(std::string_view text) const;

  // Decodes the character at `at`: its code point (or a value above the
  // Unicode range for a stray byte) and its length in bytes.
  static std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at);

 private:
  enum class Kind { literal, any_char, char_class, any_run };
  struct Element {
    Kind kind;
    char32_t code_point = 0;
    std::size_t class_index = 0;
  };
  struct CharClass {
    bool negated = false;
    Ranges ranges;
  };

  bool accepts(const Element& element, char32_t c) const;

  std::vector<Element> elements_;
  std::vector<CharClass> classes_;
};

}  // namespace fairwind::permissions
