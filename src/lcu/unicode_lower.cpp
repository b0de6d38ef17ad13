/*
 * Lower-cases UTF-8 text: pure ASCII by shifting A to Z, anything else through ICU's full mapping,
 * then back to UTF-8.
 */
#include "lcu/unicode_lower.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace fairwind {

std::string to_lower_unicode(std::string_view text) {
  // ASCII needs no tables; the game's dragon types are ASCII.
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // The root locale gives the language-neutral mapping, so no Turkish or Lithuanian rules apply.
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace fairwind
