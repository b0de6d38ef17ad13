// Preparing a page for the table at build time: style elements get the style
// nonce token, and the text of each inline script is taken out for hashing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fairwind {

struct PreparedPage {
  std::string html;
  // The exact text between the tags of each script element that has no "src"
  // and is not empty, in document order.
  std::vector<std::string> inline_scripts;
};

PreparedPage prepare_page(std::string_view html);

// True for paths the table treats as pages (".html", ".htm", any case).
bool is_page_path(std::string_view path);

}  // namespace fairwind
