/*
 * Decides which page addresses are trusted and what a window does with a navigation. It also
 * rewrites a top-level request bound for the browser into a refused address inside the web
 * process. Trust starts from PageOrigins::classify; loopback http pages among the remote ones
 * count only when `loopback` is true. guard_top_level_request picks out top-level loads by
 * comparing addresses and asks decide_navigation for the outcome. refused_navigation_uri and
 * refused_navigation_target wrap and unwrap the intended address.
 */
#include "bridge/trusted_origin.hpp"

#include <fmt/format.h>

#include <cctype>

#include "fairwind/settings.hpp"
#include "text/ascii.hpp"
#include "url/url.hpp"

namespace fairwind {
namespace {

bool is_loopback_page(const Url& url) {
  // Only plain http counts, and only these two host spellings; the port is not looked at.
  return url.scheme == "http" && (url.host == "localhost" || url.host == "127.0.0.1");
}

// An address as the engine may write it at another step: without its
// fragment (a response has none), unreserved characters unescaped and the
// other escapes in capitals (the engine unescapes "%2E" in a redirect's
// previous address, and not in the page's).
std::string comparable_address(std::string_view address) {
  // Cuts at the first '#', so "a#b#c" becomes "a".
  address = address.substr(0, address.find('#'));
  std::string out;
  out.reserve(address.size());
  for (std::size_t i = 0; i < address.size(); ++i) {
    // A '%' is an escape only with two hex digits after it; otherwise the '%' is copied as it
    // stands.
    const int high = address[i] == '%' && i + 2 < address.size() ? ascii_hex_digit(address[i + 1]) : -1;
    const int low = high >= 0 ? ascii_hex_digit(address[i + 2]) : -1;
    if (low < 0) {
      out += address[i];
      continue;
    }
    // E.g. "%2e" decodes to '.', which is unreserved and written as '.', while "%2f" decodes to
    // '/' and is written back as "%2F".
    const auto c = static_cast<char>(high * 16 + low);
    const bool unreserved = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
    out += unreserved ? std::string(1, c) : fmt::format("%{:02X}", static_cast<unsigned char>(c));
    i += 2;
  }
  return out;
}

}  // namespace

bool origin_is_loopback(std::string_view origin) {
  const auto parsed = Url::parse(origin);
  return parsed && is_loopback_page(*parsed);
}

bool build_trusts_loopback() {
  // Worked out once, on first use, from the build's test backend origin.
  static const bool trusted = origin_is_loopback(settings::test_backend_origin);
  return trusted;
}

bool is_trusted_page_url(std::string_view url, const PageOrigins& origins, bool loopback) {
  switch (origins.classify(url)) {
    case PageOrigin::Local: return true;
    case PageOrigin::Remote: {
      const auto parsed = Url::parse(url);
      // A remote pattern may admit a loopback page; it is trusted then only when `loopback` is.
      return parsed && (loopback || !is_loopback_page(*parsed));
    }
    case PageOrigin::Foreign: return false;
  }
  // Reached only for a value outside the enumerators.
  return false;
}

Navigation decide_navigation(std::string_view url, const PageOrigins& origins, bool loopback) {
  if (is_trusted_page_url(url, origins, loopback)) return Navigation::Follow;
  const auto parsed = Url::parse(url);
  // Only http and https may leave for the browser; any other untrusted scheme is refused.
  if (parsed && (parsed->scheme == "http" || parsed->scheme == "https")) return Navigation::OpenInBrowser;
  return Navigation::Refuse;
}

std::string refused_navigation_uri(std::string_view address) {
  std::string uri(kRefusedNavigationScheme);
  uri += ':';
  uri += address;
  return uri;
}

std::optional<std::string> guard_top_level_request(std::string_view target, std::string_view page_uri,
                                                   std::optional<std::string_view> redirected_from,
                                                   const PageOrigins& origins, bool loopback) {
  // An empty page address matches nothing, so the request goes; for a redirect the previous
  // address is compared, else the target, and a request not at the page's own address is not the
  // top-level document's.
  if (page_uri.empty() || comparable_address(redirected_from.value_or(target)) != comparable_address(page_uri))
    return std::nullopt;
  // Followed and refused navigations pass unchanged here; only an address bound for the browser is
  // rewritten.
  if (decide_navigation(target, origins, loopback) != Navigation::OpenInBrowser) return std::nullopt;
  return refused_navigation_uri(target);
}

std::optional<std::string> refused_navigation_target(std::string_view uri) {
  // The scheme must be followed by ':'; "fairwind-refused:" with nothing after it yields an empty
  // address.
  if (uri.size() <= kRefusedNavigationScheme.size() || !uri.starts_with(kRefusedNavigationScheme) ||
      uri[kRefusedNavigationScheme.size()] != ':')
    return std::nullopt;
  return std::string(uri.substr(kRefusedNavigationScheme.size() + 1));
}

}  // namespace fairwind
