// Which built-in shell commands each page may invoke: the permission records,
// built from the compiled-in data file config/permissions.txt, and the rule
// that the shell applies to every invocation of a built-in command.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "permissions/records.hpp"

namespace fairwind {

using AccessStatus = std::expected<void, std::string>;

// The records from the compiled-in data, with the production domain of the
// build settings in the remote patterns. Runs on the context thread; data that
// does not parse or a pattern that does not compile ends the process with
// status 101.
AccessControl build_access_control();

// The same from other data and another domain, equally fatal on a fault.
AccessControl build_access_control_from(std::string_view data, std::string_view production_domain);

// Removes every grant to pages matched by a plain-http pattern (the loopback
// development origins); a production build's table has none.
void drop_plain_http_grants(AccessControl& access);

// The same, with a fault returned as its description.
[[nodiscard]] std::expected<AccessControl, std::string> load_access_control(std::string_view data,
                                                                            std::string_view production_domain);

// The URL patterns of the table's remote grants, each once, in the order
// first met: the page origins, besides the application's own, that the table
// trusts at all.
[[nodiscard]] std::vector<permissions::UrlPattern> remote_page_patterns(const AccessControl& access);

// The text of config/permissions.txt as compiled in.
std::string_view compiled_in_permission_data();

// Decides one invocation by a page. `command_key` is the invoked name
// ("plugin:event|listen"); names without the "plugin:" prefix are the
// program's own commands, which the table does not govern. `local_origin`
// says whether the page is served on the application's own origin; the shell
// decides it from where it loaded the page, never from what the page claims.
// A refusal carries "Command <name> not allowed by ACL".
[[nodiscard]] AccessStatus check_access(const AccessControl& access, std::string_view command_key,
                                        std::string_view window_label, std::string_view webview_label,
                                        std::string_view page_url, bool local_origin);

}  // namespace fairwind
