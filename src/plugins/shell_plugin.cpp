/*
 * Handles the shell commands. "open" passes the address through openable_address, takes one
 * opening from the calling page's budget, then asks the shell to open it. The commands that would
 * run a program are refused with their own reason rather than the unknown-command text. Only http
 * or https addresses with a host, and mailto addresses without attachment fields, get through.
 */
#include "plugins/shell_plugin.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <utility>

#include "plugins/plugin_args.hpp"
#include "text/ascii.hpp"
#include "url/url.hpp"

namespace fairwind {
namespace {

// Names a page may try; they get an explicit refusal instead of the unknown-command answer.
constexpr std::array<std::string_view, 4> kProgramCommands{"execute", "kill", "spawn", "stdin_write"};

// A field name of a mail address's query, percent-decoded and lower-cased.
std::string field_name(std::string_view field) {
  // Example: "ATTACH=f" gives "attach"; the name is percent-decoded as well, so escaped letters in
  // it are caught too.
  return ascii_lowered(percent_decoded(field.substr(0, field.find('='))));
}

// Mail programs take "attach" (and "attachment") as a file of this machine to
// send along: a page could mail the player's files away.
bool asks_for_attachment(std::string_view mailto) {
  // An address with no query has no fields, so it cannot ask for an attachment.
  const auto query = mailto.find('?');
  if (query == std::string_view::npos) return false;
  std::string_view fields = mailto.substr(query + 1);
  while (true) {
    // Both "&" and ";" end a field, and a field with no "=" is all name; the loop ends after the
    // last field.
    const auto end = fields.find_first_of("&;");
    const std::string name = field_name(fields.substr(0, end));
    if (name == "attach" || name == "attachment") return true;
    if (end == std::string_view::npos) return false;
    fields.remove_prefix(end + 1);
  }
}

}  // namespace

std::expected<std::string, std::string> openable_address(std::string_view address) {
  if (address.empty()) return std::unexpected("the address is empty");
  // Bytes up to 0x20 (space and control characters) and DEL are refused; bytes above 0x7f pass to
  // the checks below.
  if (std::any_of(address.begin(), address.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
    return std::unexpected("the address holds spaces or control characters");
  const auto colon = address.find(':');
  // The scheme is lower-cased, so "HTTPS:" counts; an address with no colon has an empty scheme
  // and reaches the refusal at the end.
  const std::string scheme = colon == std::string_view::npos ? std::string() : ascii_lowered(address.substr(0, colon));
  if (scheme == "http" || scheme == "https") {
    auto url = Url::parse(address);
    if (!url || url->host.empty()) return std::unexpected("the address is not a valid web address");
    // The parsed URL's href is opened, not the text the page sent.
    return url->href();
  }
  if (scheme == "mailto") {
    // "mailto:" with nothing after the colon is refused.
    if (colon + 1 == address.size()) return std::unexpected("the mail address is empty");
    if (asks_for_attachment(address)) return std::unexpected("a mail address may not attach files");
    // A mailto address is opened exactly as the page sent it.
    return std::string(address);
  }
  return std::unexpected("only http, https and mailto addresses are opened; pages may not open files or run programs");
}

PluginHandler make_shell_plugin(std::shared_ptr<OpeningBudget> openings) {
  return [budget = std::move(openings)](Shell& shell, const PageCaller& caller, std::string_view command,
                                        Invocation invocation) {
    const std::string& key = invocation.name;
    if (command == "open") {
      auto path = take_arg<std::string>(key, invocation.payload, "path");
      if (!path) return invocation.reject(path.error());
      auto address = openable_address(*path);
      // The address itself stays out of the text: links may carry tokens.
      if (!address) return invocation.reject("command " + key + " refused: " + address.error());
      // A page cannot flood the desktop with browser windows.
      if (!budget->take(caller.webview_label, std::chrono::steady_clock::now()))
        return invocation.reject("command " + key + " refused: the page opened " +
                                 std::to_string(kMaxOpeningsPerMinute) + " addresses in the last minute already");
      // Only an address that passed the checks and the budget reaches the desktop.
      if (auto opened = shell.open_uri(*address); !opened)
        return invocation.reject("command " + key + " failed: " + opened.error());
      return invocation.resolve(nullptr);
    }
    if (std::find(kProgramCommands.begin(), kProgramCommands.end(), command) != kProgramCommands.end())
      return invocation.reject("command " + key + " refused: pages may not run programs");
    invocation.reject(plugin_args::unknown_command(key));
  };
}

}  // namespace fairwind
