/*
 * Table-driven tests of the text helpers: decoding one UTF-8 character, validity checks, Unicode
 * trimming and lossy repair, quoting for logs, ASCII-only case folding, and Base64 both ways. Each
 * test walks a table of inputs and expected results and reports the failing input with the
 * assertion.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "text/ascii.hpp"
#include "text/base64.hpp"
#include "text/quote.hpp"
#include "text/utf8.hpp"

namespace fairwind {
namespace {

// Each case decodes at offset at; a malformed sequence gives no value, so code_point and length
// are checked only when one decodes.
TEST(Utf8Decode, OneCharacterOrNothing) {
  const struct {
    std::string_view text;
    std::size_t at;
    std::optional<char32_t> code_point;  // none: malformed
    std::size_t length;
  } cases[] = {
      {"a", 0, U'a', 1},
      {"\x7f", 0, 0x7F, 1},
      {"\xc2\x80", 0, 0x80, 2},  // the first two-byte character
      {"x\u00e9", 1, 0xE9, 2},
      {"\xe0\xa0\x80", 0, 0x800, 3},
      {"\xef\xbf\xbd", 0, 0xFFFD, 3},
      {"\xf0\x90\x80\x80", 0, 0x10000, 4},
      {"\xf4\x8f\xbf\xbf", 0, 0x10FFFF, 4},  // the last code point
      {"\xc0\xaf", 0, {}, 0},                // overlong "/"
      {"\xe0\x9f\xbf", 0, {}, 0},            // overlong U+07FF
      {"\xf0\x8f\xbf\xbf", 0, {}, 0},        // overlong U+FFFF
      {"\xed\xa0\x80", 0, {}, 0},            // a surrogate
      {"\xf4\x90\x80\x80", 0, {}, 0},        // above U+10FFFF
      {"\xf8\x88\x80\x80\x80", 0, {}, 0},    // five-byte form
      {"\x80", 0, {}, 0},                    // a stray continuation byte
      {"\xe2\x82", 0, {}, 0},                // cut short by the end
      {"\xe2\x41\x82", 0, {}, 0},            // cut short by ASCII
  };
  for (const auto& c : cases) {
    const auto decoded = decode_utf8(c.text, c.at);
    // ASSERT stops the test when presence differs, so *c.code_point is never read from an empty
    // optional.
    ASSERT_EQ(decoded.has_value(), c.code_point.has_value()) << c.text;
    if (!decoded) continue;
    EXPECT_EQ(decoded->code_point, *c.code_point) << c.text;
    EXPECT_EQ(decoded->length, c.length) << c.text;
  }
}

TEST(UnicodeText, Utf8ValidityTrimAndRepair) {
  const std::pair<std::string_view, bool> validity[] = {
      {"plain", true},
      {"\u00e9\u3000\U0001F600", true},
      {"\xc3", false},
      {"\xc0\xaf", false},          // overlong "/"
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},
      {"", true},
  };
  for (const auto& [text, valid] : validity) EXPECT_EQ(is_valid_utf8(text), valid) << text;

  // Trimming works from both ends over code points, not bytes: U+3000, U+00A0 and the like go,
  // while an invalid byte such as \xff is not white space and stops it, leaving that string as it
  // was.
  const std::pair<std::string_view, std::string_view> trims[] = {
      {"  a b  ", "a b"},
      {"\u3000\u00a0\u2028a\u205f\u202f\u1680", "a"},
      {"\t\n\v\f\r a \x0b", "a"},
      {"\u200b a", "\u200b a"},  // a zero-width space is not white space
      {"   ", ""},
      {"\xff a \xff", "\xff a \xff"},
  };
  for (const auto& [text, trimmed] : trims) EXPECT_EQ(trim_unicode_whitespace(text), trimmed) << text;

  // The literal is split after \xff and \xc3 because a hex escape would otherwise swallow the
  // following "b"; the expected text is split to match.
  const std::pair<std::string_view, std::string_view> repairs[] = {
      {"ok \u00e9", "ok \u00e9"},
      {"a\xff"
       "b\xc3",
       "a\uFFFD"
       "b\uFFFD"},
      {"\xe2\x82", "\uFFFD\uFFFD"},  // one replacement per byte of a malformed sequence
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& [bytes, text] : repairs) EXPECT_EQ(to_utf8_lossy(bytes), text) << bytes;
}

TEST(DebugQuoted, EscapesLikeAPathInALogRecord) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"(C:\Riot Games\League of Legends\lockfile)", R"("C:\\Riot Games\\League of Legends\\lockfile")"},
      {"/home/u/.wine/drive_c/lockfile", R"("/home/u/.wine/drive_c/lockfile")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\tb\nc\rd", R"("a\tb\nc\rd")"},
      {"bell\x07", R"("bell\u{7}")"},
      {"caf\u00e9", "\"caf\u00e9\""},
      {"bad\xff", R"("bad\xFF")"},
      {"", R"("")"},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(debug_quoted(text), quoted) << text;
}

// Strings of different length never compare equal, and bytes outside A–Z and a–z must match
// exactly.
TEST(AsciiCase, OnlyTheLettersAToZChange) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Player#EUW", "player#euw", true},
      {"ABC", "abc", true},
      {"abc", "abcd", false},
      {"Ärger", "ärger", false},  // non-ASCII letters compare unchanged
      {"ärger", "ärger", true},
      {"[", "{", false},  // '[' is not a letter though it sits 32 below '{'
      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;

  // Only A–Z become lower case; the UTF-8 bytes of Ä and the brackets pass through unchanged.
  EXPECT_EQ(ascii_lowered("HTTPS://Example.COM/Ä@[Z]"), "https://example.com/Ä@[z]");
  EXPECT_EQ(ascii_lowered(""), "");
  EXPECT_EQ(ascii_lower('@'), '@');
  EXPECT_EQ(ascii_lower('\xC4'), '\xC4');
}

// Each pair is checked both ways: the bytes encode to the text and the text decodes back to the
// bytes. The explicit lengths keep zero bytes: four zeros are one full group "AAAA" plus one byte
// "AA==".
TEST(Base64, StandardAlphabetWithPadding) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"riot:pass", "cmlvdDpwYXNz"},
      {std::string_view("\xfb\xff\xbf", 3), "+/+/"},
      {std::string_view("\0\0\0\0", 4), "AAAAAA=="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text) << text;
    const auto decoded = base64_decode(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(*decoded, bytes) << text;
  }
  // Decoding wants correct padding to a multiple of four, the standard alphabet only, no spaces
  // and no padding mid-text; every such failure gives the same message.
  for (const std::string_view bad : {"YQ", "YQ=", "Y===", "YWJj!", "-_-_", "YW Jj", "YWI=YWI="}) {
    EXPECT_EQ(base64_decode(bad), std::unexpected(std::string("not valid Base64"))) << bad;
  }
}

}  // namespace
}  // namespace fairwind
