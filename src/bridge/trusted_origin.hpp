// Which addresses are the program's own: the pages that may call the
// program's commands and the places its windows may go. A page that the
// player reached by a link must neither act on matches and results nor pass
// for the platform inside the program's window.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/page_origins.hpp"

namespace fairwind {

// Pages of this machine (http on localhost or 127.0.0.1) are the program's
// own only in a build whose windows load such an origin (a development or
// test build); elsewhere any local web server could serve them.
[[nodiscard]] bool build_trusts_loopback();
[[nodiscard]] bool origin_is_loopback(std::string_view origin);

// The own origin and the remote pages of `origins` (the program's: https on
// the production domain and its subdomains, default port, and in a build
// that loads them, plain http on localhost and 127.0.0.1, any port); those
// of this machine only when `loopback` is trusted.
[[nodiscard]] bool is_trusted_page_url(std::string_view url, const PageOrigins& origins,
                                       bool loopback = build_trusts_loopback());

enum class Navigation {
  Follow,         // a trusted address: the window goes there
  OpenInBrowser,  // another http or https address: the player's browser opens it
  Refuse,         // any other scheme: nothing happens
};

// What becomes of a top-level navigation of one of the program's windows.
[[nodiscard]] Navigation decide_navigation(std::string_view url, const PageOrigins& origins,
                                           bool loopback = build_trusts_loopback());

// A top-level request for an address that the window does not follow is
// stopped inside the web process before it is sent, by giving it an address
// of this scheme that no one serves, with the address it had after the colon:
// the load then fails where it stands, and the window's failed load still says
// where the page meant to go.
inline constexpr std::string_view kRefusedNavigationScheme = "fairwind-refused";
[[nodiscard]] std::string refused_navigation_uri(std::string_view address);
// The address a refused navigation meant to reach; nothing for any other URI.
[[nodiscard]] std::optional<std::string> refused_navigation_target(std::string_view uri);

// What the web process sends in place of a request for `target`, seen from a
// page at `page_uri`; nothing when the request goes as it is. The engine does
// not say which frame a request serves, but the page's address becomes a
// top-level load's address as that load starts and is still the address a
// redirect leaves: a request whose address (or, for a redirect, whose previous
// address) is the page's own is the top-level document's. Frames and a page's
// resources load what they load; only web addresses are ever sent anywhere.
[[nodiscard]] std::optional<std::string> guard_top_level_request(std::string_view target, std::string_view page_uri,
                                                                 std::optional<std::string_view> redirected_from,
                                                                 const PageOrigins& origins, bool loopback);

}  // namespace fairwind
