/*
 * Holds a compiled permission index and the page-origin patterns from the same table, both by
 * shared pointer. profile() classifies a document once, when it commits, and check() returns a
 * closure that decides each call.
 */
#include "bridge/access_check.hpp"

#include "permissions/access.hpp"

namespace fairwind {

AccessRule::AccessRule(const AccessControl& access)
    : index_(std::make_shared<const permissions::AccessIndex>(access)),
      origins_(std::make_shared<const PageOrigins>(remote_page_patterns(access))) {}

std::shared_ptr<const PageProfile> AccessRule::profile(std::string_view window_label, std::string_view webview_label,
                                                       std::string_view url) const {
  const PageOrigin origin = origins_->classify(url);
  return std::make_shared<const PageProfile>(
      PageProfile{origin, index_->classify(window_label, webview_label, url, origin == PageOrigin::Local)});
}

AccessCheck AccessRule::check() const {
  // Capturing the index by shared pointer keeps it alive in the closure even after this rule is
  // destroyed.
  return [index = index_](std::string_view key, const PageCaller& caller, const PageProfile& page) -> Status {
    // Grants worked out by another index are not reused.
    if (page.grants.index == index.get()) return index->decide(key, page.grants);
    return index->decide(
        key, index->classify(caller.window_label, caller.webview_label, caller.url, page.origin == PageOrigin::Local));
  };
}

}  // namespace fairwind
