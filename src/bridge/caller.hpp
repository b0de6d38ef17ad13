// The caller of a page call: what the shell knows of the page that made it.
#pragma once

#include <string>

namespace fairwind {

// Filled by the shell from where it loaded the page; never from what the page
// says.
struct PageCaller {
  std::string window_label;
  std::string webview_label;
  std::string url;
  bool top_frame = true;
};

}  // namespace fairwind
