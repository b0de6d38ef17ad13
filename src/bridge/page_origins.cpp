/*
 * Sorts page addresses into three kinds: the application's own origin, addresses that a compiled
 * remote pattern admits, and everything else. compile() turns pattern texts into a PageOrigins and
 * stops at the first text that fails. texts() gives the source texts back so that another process
 * can build the same set. classify() checks the app scheme first, then parses the address and
 * tests it against each remote pattern.
 */
#include "bridge/page_origins.hpp"

#include <algorithm>

#include "bridge/page_bridge.hpp"
#include "text/ascii.hpp"
#include "url/url.hpp"

namespace fairwind {
namespace {

bool scheme_is(std::string_view url, std::string_view scheme) {
  // The url must be longer than the scheme and have ':' right after it; only the url's characters
  // are lowered, so `scheme` must be given in lower case to ever match.
  if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (ascii_lower(url[i]) != scheme[i]) return false;
  }
  return true;
}

}  // namespace

std::expected<PageOrigins, std::string> PageOrigins::compile(const std::vector<std::string>& texts) {
  std::vector<permissions::UrlPattern> remote;
  for (const auto& text : texts) {
    auto pattern = permissions::UrlPattern::compile(text);
    // One bad text refuses the whole list, and that pattern's error text is passed on unchanged.
    if (!pattern) return std::unexpected(pattern.error());
    remote.push_back(std::move(*pattern));
  }
  return PageOrigins(std::move(remote));
}

PageOrigin PageOrigins::classify(std::string_view url) const {
  if (scheme_is(url, kAppScheme)) return PageOrigin::Local;
  const auto parsed = Url::parse(url);
  // An address that does not parse cannot match any pattern, so it counts as Foreign.
  if (!parsed) return PageOrigin::Foreign;
  const auto admits = [&](const permissions::UrlPattern& pattern) { return pattern.matches(*parsed); };
  return std::any_of(remote_.begin(), remote_.end(), admits) ? PageOrigin::Remote : PageOrigin::Foreign;
}

std::vector<std::string> PageOrigins::texts() const {
  std::vector<std::string> texts;
  for (const auto& pattern : remote_) texts.push_back(pattern.source());
  return texts;
}

}  // namespace fairwind
