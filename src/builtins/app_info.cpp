/*
 * Serves the app group. It answers with fixed facts about the program and keeps app-event
 * listeners under the calling page's web view label.
 */
#include "builtins/app_info.hpp"

#include <filesystem>

#include "bridge/page_bridge.hpp"

namespace fairwind::app_info {

std::string bundle_type_from(const char* appimage) {
  // A missing or relative $APPIMAGE counts as none.
  if (appimage != nullptr && std::filesystem::path(appimage).is_absolute()) return "appimage";
  return "none";
}

Answer serve(const BuiltinCall& call, const AppFacts& facts, PageListeners& listeners) {
  const auto command = call.command;
  if (command == "name") return facts.name;
  if (command == "version") return facts.version;
  if (command == "identifier") return facts.identifier;
  if (command == "bundle_type") return facts.bundle_type;
  if (command == "shell_version") return facts.shell_version;
  // Anything besides the five fact commands and the two listener commands is not available.
  if (command != "register_listener" && command != "remove_listener") return std::unexpected(call.not_available());

  // Both listener commands need a valid event name and a numeric handler id before anything
  // changes.
  auto event = call.arg<std::string>("event");
  if (!event) return std::unexpected(event.error());
  if (!is_valid_event_name(*event))
    return std::unexpected(
        argument_error(call.key, "event", "event names may hold only letters, digits, '-', '/', ':' and '_'"));
  auto handler = call.arg<std::uint64_t>("handler");
  if (!handler) return std::unexpected(handler.error());
  if (command == "register_listener") {
    if (auto added = listeners.add(call.caller.webview_label, *event, *handler); !added)
      return std::unexpected(call.failed(added.error()));
    // Success answers with null.
    return nullptr;
  }
  // Removing a listener that this page does not hold is reported as a failure.
  if (!listeners.remove(call.caller.webview_label, *event, *handler))
    return std::unexpected(
        call.failed("this page has no listener " + std::to_string(*handler) + " for \"" + *event + "\""));
  return nullptr;
}

}  // namespace fairwind::app_info
