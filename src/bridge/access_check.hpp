// The access rule of the built-in commands as the page bridge applies it, and
// what the shell works out about a page once per committed document.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "bridge/caller.hpp"
#include "bridge/page_origins.hpp"
#include "permissions/access_index.hpp"
#include "shell/shell.hpp"

namespace fairwind {

struct AccessControl;

// What a document's address and labels satisfy; the same for every call the
// document makes.
struct PageProfile {
  PageOrigin origin = PageOrigin::Foreign;
  permissions::PageGrants grants;
};

// Refused calls get the error text. `page` is what the shell worked out when
// the caller's document committed, or only its origin when it did not.
using AccessCheck =
    std::function<Status(std::string_view command_key, const PageCaller& caller, const PageProfile& page)>;

// The rule over one permission table (the program's: its context's), with
// its patterns as the table compiled them. Safe to share between threads.
class AccessRule {
 public:
  explicit AccessRule(const AccessControl& access);

  // Classifies a document when it commits.
  [[nodiscard]] std::shared_ptr<const PageProfile> profile(std::string_view window_label,
                                                           std::string_view webview_label, std::string_view url) const;
  // Decides from the page's grants when this rule worked them out, else
  // classifies the caller on the spot.
  [[nodiscard]] AccessCheck check() const;
  // The pages that the table's remote grants admit, so that the two rules
  // cannot disagree on any address. The program's: https on the production
  // host or a host under it (default port only), and in a build whose windows
  // load them, plain http on localhost or 127.0.0.1 (any port); none with
  // user information.
  [[nodiscard]] const PageOrigins& origins() const { return *origins_; }

 private:
  std::shared_ptr<const permissions::AccessIndex> index_;
  std::shared_ptr<const PageOrigins> origins_;
};

}  // namespace fairwind
