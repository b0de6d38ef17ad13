// The command with which the page raises a desktop notification about a match
// and, given the match's address, brings the main window forward on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/registry.hpp"

namespace fairwind {

inline constexpr std::string_view kNotificationCommandsTarget = "fairwind_desktop::commands::notification_commands";

struct MatchNotificationRequest {
  std::string title;
  std::string body;
  std::optional<std::string> match_url;  // absent or null: none
};

template <>
struct ArgReader<MatchNotificationRequest> {
  static std::expected<MatchNotificationRequest, std::string> read(const nlohmann::json& value);
};

// A double-quoted script string literal of printable ASCII that evaluates to
// `text`: quotes, backslashes, line breaks (U+2028 and U+2029 included) and
// every other character outside printable ASCII are escapes, so nothing in
// the text can end the literal.
std::string script_string_literal(std::string_view text);

// The script that sends the page to `url`, and nothing else.
std::string navigation_script(std::string_view url);

// Whether a page may be sent to `url`: a relative address or an http or https
// one, read the way a browser reads it (blanks and control characters at the
// ends, tabs and line breaks anywhere do not count). Any other scheme would
// let the text run script in the main window or show a page of its own.
bool may_navigate_to(std::string_view url);

// `show_match_notification`.
std::vector<CommandSpec> notification_commands();

}  // namespace fairwind
