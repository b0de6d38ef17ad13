// Which addresses are the program's own: the pages that may call the
// program's commands and the places its windows may go. A page that the
// player reached by a link must neither act on matches and results nor pass
// for the platform inside the program's window.
#pragma once

#include <string_view>

namespace fairwind {

// Pages of this machine (http on localhost or 127.0.0.1) are the program's
// own only in a build whose windows load such an origin (a development or
// test build); elsewhere any local web server could serve them.
[[nodiscard]] bool build_trusts_loopback();
[[nodiscard]] bool origin_is_loopback(std::string_view origin);

// The own origin, https on the production domain and its subdomains (default
// port), and, when `loopback` is trusted, plain http on localhost and
// 127.0.0.1 (any port).
[[nodiscard]] bool is_trusted_page_url(std::string_view url, bool loopback = build_trusts_loopback());

enum class Navigation {
  Follow,         // a trusted address: the window goes there
  OpenInBrowser,  // another http or https address: the player's browser opens it
  Refuse,         // any other scheme: nothing happens
};

// What becomes of a top-level navigation of one of the program's windows.
[[nodiscard]] Navigation decide_navigation(std::string_view url, bool loopback = build_trusts_loopback());

}  // namespace fairwind
