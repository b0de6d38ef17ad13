/*
 * Implements the match notification command. It shows a system notification through the shell.
 * When a match address is given and the main window exists, it also focuses that window and, only
 * for relative or http(s) addresses, navigates it by evaluating a script. may_navigate_to decides
 * the scheme after stripping tabs, newlines and surrounding blanks, and the address reaches the
 * script only as an escaped string literal.
 */
#include "commands/notification_commands.hpp"

#include <fmt/format.h>

#include "backend/backend_request.hpp"
#include "log/log.hpp"
#include "shell/window_labels.hpp"
#include "text/ascii.hpp"

namespace fairwind {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_scheme_char(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

CommandAnswer show_match_notification(Shell& shell, const MatchNotificationRequest& req) {
  log::info(kNotificationCommandsTarget, "showing notification: {} \u2014 {}", printable_for_log(req.title),
            printable_for_log(req.body));
  // A failed notification is the only error; everything after it is best effort.
  if (auto shown = shell.notify(req.title, req.body); !shown)
    return std::unexpected(fmt::format("Notification error: {}", shown.error()));
  if (!req.match_url || !shell.has_window(kMainWindow)) return nullptr;
  // Both are handed to the main thread without waiting for them; their
  // failures do not concern the notification, which has been shown.
  (void)shell.focus(kMainWindow);
  if (may_navigate_to(*req.match_url)) {
    (void)shell.eval(kMainWindow, navigation_script(*req.match_url));
  } else {
    log::warn(kNotificationCommandsTarget, "match address not opened: {} is neither relative nor http(s)",
              printable_for_log(*req.match_url));
  }
  return nullptr;
}

}  // namespace

std::expected<MatchNotificationRequest, std::string> ArgReader<MatchNotificationRequest>::read(
    const nlohmann::json& value) {
  RecordReader reader(value);
  MatchNotificationRequest req;
  req.title = reader.required<std::string>("title");
  req.body = reader.required<std::string>("body");
  req.match_url = reader.optional<std::string>("matchUrl");
  return reader.finish(std::move(req));
}

std::string script_string_literal(std::string_view text) {
  // A JSON string written in ASCII is also a script string literal.
  return nlohmann::json(std::string(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string navigation_script(std::string_view url) {
  return "window.location.href = " + script_string_literal(url) + ";";
}

bool may_navigate_to(std::string_view url) {
  std::string address;
  for (char c : url)
    if (c != '\t' && c != '\n' && c != '\r') address.push_back(c);
  const auto is_blank_or_control = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!address.empty() && is_blank_or_control(address.front())) address.erase(address.begin());
  while (!address.empty() && is_blank_or_control(address.back())) address.pop_back();

  // An address that does not start with a letter has no scheme, e.g. "/match/7" or "?id=3" counts
  // as relative.
  if (address.empty() || !is_ascii_letter(address.front())) return true;
  std::size_t end = 1;
  while (end < address.size() && is_scheme_char(address[end])) ++end;
  if (end == address.size() || address[end] != ':') return true;  // no scheme: relative
  const std::string_view scheme(address.data(), end);
  // The scheme is compared without regard to case, so "HTTPS:" passes while "javascript:" or
  // "file:" do not.
  return equals_ignoring_ascii_case(scheme, "http") || equals_ignoring_ascii_case(scheme, "https");
}

std::vector<CommandSpec> notification_commands() {
  return {
      {"show_match_notification", Runs::Task,
       with_arg<MatchNotificationRequest>("req",
                                          [](const MatchNotificationRequest& req, CommandCall& call) {
                                            return show_match_notification(call.shell(), req);
                                          })},
  };
}

}  // namespace fairwind
