#include "bridge/access_check.hpp"

#include <algorithm>
#include <vector>

#include "bridge/page_bridge.hpp"
#include "permissions/access.hpp"
#include "text/ascii.hpp"
#include "url/url.hpp"

namespace fairwind {
namespace {

bool scheme_is(std::string_view url, std::string_view scheme) {
  if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (ascii_lower(url[i]) != scheme[i]) return false;
  }
  return true;
}

}  // namespace

PageOrigin classify_page_url(std::string_view url) {
  if (scheme_is(url, kAppScheme)) return PageOrigin::Local;
  // Matched by the access table's own remote patterns, so that the two rules
  // cannot disagree on any address.
  static const std::vector<permissions::UrlPattern> patterns = remote_page_patterns(compiled_in_access());
  const auto parsed = Url::parse(url);
  if (!parsed) return PageOrigin::Foreign;
  const auto admits = [&](const permissions::UrlPattern& pattern) { return pattern.matches(*parsed); };
  return std::any_of(patterns.begin(), patterns.end(), admits) ? PageOrigin::Remote : PageOrigin::Foreign;
}

AccessRule::AccessRule(const AccessControl& access)
    : index_(std::make_shared<const permissions::AccessIndex>(access)) {}

std::shared_ptr<const PageProfile> AccessRule::profile(std::string_view window_label, std::string_view webview_label,
                                                       std::string_view url) const {
  const PageOrigin origin = classify_page_url(url);
  return std::make_shared<const PageProfile>(
      PageProfile{origin, index_->classify(window_label, webview_label, url, origin == PageOrigin::Local)});
}

AccessCheck AccessRule::check() const {
  return [index = index_](std::string_view key, const PageCaller& caller, const PageProfile& page) -> Status {
    if (page.grants.index == index.get()) return index->decide(key, page.grants);
    return index->decide(
        key, index->classify(caller.window_label, caller.webview_label, caller.url, page.origin == PageOrigin::Local));
  };
}

const AccessControl& compiled_in_access() {
  static const AccessControl access = build_access_control();
  return access;
}

const AccessRule& compiled_in_access_rule() {
  static const AccessRule rule(compiled_in_access());
  return rule;
}

}  // namespace fairwind
