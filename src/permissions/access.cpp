/*
 * Builds the command access table from the compiled-in permission data. For each command call, it
 * answers whether a grant matching the calling window or webview allows the call, either for a
 * local origin or for the page's URL.
 */
#include "permissions/access.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "fairwind/permission_data.hpp"
#include "fairwind/settings.hpp"
#include "log/fatal.hpp"
#include "url/url.hpp"

namespace fairwind {

namespace {

// An empty pattern list matches no label.
bool any_matches(const std::vector<permissions::GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const permissions::GlobPattern& pattern) { return pattern.matches(label); });
}

}  // namespace

std::string_view compiled_in_permission_data() { return generated::permission_data; }

AccessControl build_access_control() {
  // Any load error goes to context_creation_failed instead of being returned.
  auto access = build_access_control_from(compiled_in_permission_data(), settings::production_domain);
  // Loopback pages are a developer's own web app; a build for players loads
  // none, and grants none to whatever listens on the loopback host.
  if (!std::string_view(settings::test_backend_origin).starts_with("http://")) drop_plain_http_grants(access);
  return access;
}

void drop_plain_http_grants(AccessControl& access) {
  for (auto& [key, grants] : access.allowed) {
    std::erase_if(grants, [](const auto& grant) {
      const auto* remote = grant.context.remote();
      return remote != nullptr && remote->url_pattern.source().starts_with("http://");
    });
  }
}

AccessControl build_access_control_from(std::string_view data, std::string_view production_domain) {
  auto access = load_access_control(data, production_domain);
  if (!access) context_creation_failed(access.error());
  return std::move(*access);
}

std::vector<permissions::UrlPattern> remote_page_patterns(const AccessControl& access) {
  std::vector<permissions::UrlPattern> patterns;
  for (const auto& [key, grants] : access.allowed) {
    for (const auto& grant : grants) {
      const auto* remote = grant.context.remote();
      if (remote == nullptr) continue;
      const auto same = [&](const permissions::UrlPattern& known) {
        return known.source() == remote->url_pattern.source();
      };
      // Patterns are compared by their source text, so a pattern shared by several commands is
      // listed once, at its first appearance.
      if (std::none_of(patterns.begin(), patterns.end(), same)) patterns.push_back(remote->url_pattern);
    }
  }
  return patterns;
}

AccessStatus check_access(const AccessControl& access, std::string_view command_key, std::string_view window_label,
                          std::string_view webview_label, std::string_view page_url, bool local_origin) {
  // When the table lists no app commands, any command without the "plugin:" prefix passes
  // unchecked.
  if (!command_key.starts_with("plugin:") && !access.app_commands_in_table) return {};

  if (const auto row = access.allowed.find(command_key); row != access.allowed.end()) {
    // Parsed when the first remote grant needs it, and only once.
    std::optional<std::expected<Url, std::string>> page;
    for (const auto& grant : row->second) {
      // A grant applies when either the window label or the webview label matches one of its
      // patterns.
      if (!any_matches(grant.window_patterns, window_label) && !any_matches(grant.webview_patterns, webview_label))
        continue;
      if (grant.context.is_local()) {
        if (local_origin) return {};
        // A local grant seen from a non-local origin does not end the search, because a later
        // remote grant may still allow the call.
        continue;
      }
      if (!page) page = Url::parse(page_url);
      // An unparsable page URL matches no remote grant, though a later local grant can still allow
      // a local origin.
      if (*page && grant.context.remote()->url_pattern.matches(**page)) return {};
    }
  }
  // A command with no row, or with no grant that allows this caller, gets this error naming the
  // command.
  return std::unexpected(fmt::format("Command {} not allowed by ACL", command_key));
}

}  // namespace fairwind
