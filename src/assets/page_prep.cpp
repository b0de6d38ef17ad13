/*
 * Copies an HTML page through unchanged, apart from a nonce placeholder attribute put into each
 * style start tag, and collects the text of every non-empty inline script that has no src. It is a
 * light scanner, not a parser. Comments are copied whole. A '<' that does not open a style or
 * script tag is copied alone, and the scan goes on after it. The content of a style or script runs
 * up to its first matching end tag.
 */
#include "assets/page_prep.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "assets/assets.hpp"
#include "text/ascii.hpp"

namespace fairwind {
namespace {

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && equals_ignoring_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

// When from is past the end of the text, the loop does not run and npos is returned.
std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (equals_ignoring_ascii_case(text.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The position of the '>' that closes a start tag, skipping quoted values.
std::optional<std::size_t> end_of_start_tag(std::string_view html, std::size_t from) {
  // Inside one kind of quote the other kind is plain text, so a '>' inside either is not the tag's
  // end.
  char quote = 0;
  for (std::size_t i = from; i < html.size(); ++i) {
    const char c = html[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::nullopt;
}

// Whether the attributes of a start tag (the text after its name) include one
// with this name.
bool has_attribute(std::string_view attributes, std::string_view wanted) {
  // Walks each attribute in turn: its name, then an optional "=" with a quoted or bare value.
  std::size_t i = 0;
  while (i < attributes.size()) {
    while (i < attributes.size() && (is_space(attributes[i]) || attributes[i] == '/')) ++i;
    const std::size_t name_start = i;
    while (i < attributes.size() && !is_space(attributes[i]) && attributes[i] != '=' && attributes[i] != '>' &&
           attributes[i] != '/') {
      ++i;
    }
    if (equals_ignoring_ascii_case(attributes.substr(name_start, i - name_start), wanted)) return true;
    while (i < attributes.size() && is_space(attributes[i])) ++i;
    if (i < attributes.size() && attributes[i] == '=') {
      ++i;
      while (i < attributes.size() && is_space(attributes[i])) ++i;
      if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
        const char quote = attributes[i++];
        while (i < attributes.size() && attributes[i] != quote) ++i;
        // Steps past the closing quote; an unclosed quote runs to the end of the text.
        ++i;
      } else {
        while (i < attributes.size() && !is_space(attributes[i]) && attributes[i] != '>') ++i;
      }
    }
    // A '>' or other character that no branch consumed would loop forever; it is stepped over
    // here.
    if (i == name_start) ++i;
  }
  return false;
}

}  // namespace

bool is_page_path(std::string_view path) {
  // The match ignores case, so "/INDEX.HTM" counts as a page.
  return ends_with_ignoring_case(path, ".html") || ends_with_ignoring_case(path, ".htm");
}

PreparedPage prepare_page(std::string_view html) {
  PreparedPage page;
  std::string& out = page.html;
  // The extra 64 bytes are room for the nonce attributes the copy may gain.
  out.reserve(html.size() + 64);
  std::size_t pos = 0;
  while (pos < html.size()) {
    const std::size_t open = html.find('<', pos);
    if (open == std::string_view::npos) break;
    out.append(html.substr(pos, open - pos));
    pos = open;

    // Tags inside a comment are left alone; an unclosed comment runs to the end of the page.
    if (html.substr(open, 4) == "<!--") {
      const std::size_t close = html.find("-->", open + 4);
      const std::size_t end = close == std::string_view::npos ? html.size() : close + 3;
      out.append(html.substr(open, end - open));
      pos = end;
      continue;
    }

    std::size_t name_end = open + 1;
    while (name_end < html.size() && std::isalnum(static_cast<unsigned char>(html[name_end]))) ++name_end;
    const std::string_view name = html.substr(open + 1, name_end - open - 1);
    const bool is_style = equals_ignoring_ascii_case(name, "style");
    const bool is_script = equals_ignoring_ascii_case(name, "script");
    // Rejects longer names that begin the same way, for example "<style-x" or "<script1".
    // "</script>" has an empty name and is copied as text.
    const bool name_complete =
        name_end < html.size() && (is_space(html[name_end]) || html[name_end] == '>' || html[name_end] == '/');
    if (!(is_style || is_script) || !name_complete) {
      out.push_back('<');
      pos = open + 1;
      continue;
    }

    const auto tag_end = end_of_start_tag(html, name_end);
    // pos still points at this '<', so the last step copies the rest of the page unchanged.
    if (!tag_end) break;  // an unterminated tag is copied as text below
    const std::string_view attributes = html.substr(name_end, *tag_end - name_end);
    out.append(html.substr(open, name_end - open));
    // Ours comes first: a parser keeps the first of duplicate attributes.
    if (is_style) out.append(" nonce=\"").append(kStyleNoncePlaceholder).append("\"");
    out.append(attributes).push_back('>');

    // Style and script content is raw text: it ends at the first end tag.
    const std::size_t content_start = *tag_end + 1;
    // The end tag is found in any case, for example "</ScRiPt"; with none, the content runs to the
    // end of the page.
    std::size_t content_end = find_ignoring_case(html, std::string("</").append(name), content_start);
    if (content_end == std::string_view::npos) content_end = html.size();
    const std::string_view content = html.substr(content_start, content_end - content_start);
    // The script text is stored exactly as written, with no trimming.
    if (is_script && !content.empty() && !has_attribute(attributes, "src")) page.inline_scripts.emplace_back(content);
    out.append(content);
    // The end tag itself is copied as ordinary text on a later pass.
    pos = content_end;
  }
  // Copies whatever follows the last '<' that was handled, or the unterminated tag and everything
  // after it.
  if (pos < html.size()) out.append(html.substr(pos));
  return page;
}

}  // namespace fairwind
