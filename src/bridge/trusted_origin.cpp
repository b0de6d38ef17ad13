#include "bridge/trusted_origin.hpp"

#include "bridge/page_bridge.hpp"
#include "fairwind/settings.hpp"
#include "url/url.hpp"

namespace fairwind {
namespace {

bool is_loopback_page(const Url& url) {
  return url.scheme == "http" && (url.host == "localhost" || url.host == "127.0.0.1");
}

}  // namespace

bool origin_is_loopback(std::string_view origin) {
  const auto parsed = Url::parse(origin);
  return parsed && is_loopback_page(*parsed);
}

bool build_trusts_loopback() {
  static const bool trusted = origin_is_loopback(settings::test_backend_origin);
  return trusted;
}

bool is_trusted_page_url(std::string_view url, bool loopback) {
  switch (classify_page_url(url)) {
    case PageOrigin::Local: return true;
    case PageOrigin::Remote: {
      const auto parsed = Url::parse(url);
      return parsed && (loopback || !is_loopback_page(*parsed));
    }
    case PageOrigin::Foreign: return false;
  }
  return false;
}

Navigation decide_navigation(std::string_view url, bool loopback) {
  if (is_trusted_page_url(url, loopback)) return Navigation::Follow;
  const auto parsed = Url::parse(url);
  if (parsed && (parsed->scheme == "http" || parsed->scheme == "https")) return Navigation::OpenInBrowser;
  return Navigation::Refuse;
}

}  // namespace fairwind
