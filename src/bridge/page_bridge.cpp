/*
 * Routes each page call, first replacing the invocation's labels and address with the shell's
 * facts about the caller and refusing frames below the top. Names starting with "plugin:" must
 * pass the access check, then go to the event group, a built-in group or a plug-in. Any other name
 * must come from a program window on a trusted address before program_commands_ receives it.
 */
#include "bridge/page_bridge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>

#include "bridge/access_check.hpp"
#include "bridge/args.hpp"
#include "shell/window_labels.hpp"
#include "url/url.hpp"

namespace fairwind {
namespace {

// Its length is used to cut the group out of "plugin:<group>|<command>".
constexpr std::string_view kBuiltinPrefix = "plugin:";
constexpr std::string_view kEventGroup = "event";

bool is_program_window(std::string_view label) {
  // Exact match against the listed program window labels.
  return std::find(kProgramWindows.begin(), kProgramWindows.end(), label) != kProgramWindows.end();
}

// A copy of `invocation` that shares its reply but not its arguments, to
// answer once the call itself has been handed on: a call is moved, never
// copied, as its arguments may be a picture's pixels.
Invocation reply_of(Invocation& invocation) {
  // Moving the payload out first makes the copy carry a null payload; moving it back leaves the
  // original with its arguments.
  nlohmann::json args = std::move(invocation.payload);
  Invocation reply = invocation;
  invocation.payload = std::move(args);
  return reply;
}

std::string origin_text(std::string_view url) {
  auto parsed = Url::parse(url);
  // An address that does not parse is named generically in the refusal.
  if (!parsed) return "an unknown address";
  return parsed->origin();
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  // ASCII only: "match/live:1" passes, while "a b" fails on its space.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

PageBridge::PageBridge(Shell& shell, InvokeHandler program_commands, AccessCheck access, const PageOrigins& origins,
                       PageListeners& listeners, const PluginTable* plugins, const PluginTable* builtins, bool loopback)
    : shell_(shell),
      program_commands_(std::move(program_commands)),
      access_(std::move(access)),
      origins_(origins),
      listeners_(listeners),
      plugins_(plugins),
      builtins_(builtins),
      loopback_(loopback) {}

void PageBridge::call(const PageCaller& caller, Invocation invocation, const PageProfile* page) {
  // Overwritten from the caller, so handlers see the shell's facts rather than whatever the
  // invocation carried.
  invocation.window_label = caller.window_label;
  invocation.webview_label = caller.webview_label;
  invocation.url = caller.url;
  const std::string& name = invocation.name;

  // Checked before any routing, so a frame inside a page reaches neither built-in nor program
  // commands.
  if (!caller.top_frame) {
    invocation.reject(fmt::format("command {} refused: only the top-level page of a window may call commands", name));
    return;
  }
  if (name.starts_with(kBuiltinPrefix)) {
    PageProfile origin_only;
    // Without a committed profile, only the origin is worked out here and the grants stay
    // default-built.
    if (page == nullptr) origin_only.origin = origins_.classify(caller.url);
    call_builtin(caller, page ? *page : origin_only, std::move(invocation));
    return;
  }
  if (!is_program_window(caller.window_label)) {
    invocation.reject(fmt::format("command {} refused: the page of window \"{}\" may not call the program's commands",
                                  name, caller.window_label));
    return;
  }
  if (!is_trusted_page_url(caller.url, origins_, loopback_)) {
    invocation.reject(fmt::format("command {} refused: pages of {} may not call the program's commands", name,
                                  origin_text(caller.url)));
    return;
  }
  const Invocation reply = reply_of(invocation);
  // A false return means no program command took the call, so the saved reply answers instead.
  if (!program_commands_ || !program_commands_(shell_, std::move(invocation)))
    reply.reject(fmt::format("command {} not found", reply.name));
}

void PageBridge::call_builtin(const PageCaller& caller, const PageProfile& page, Invocation invocation) {
  const std::string key = invocation.name;
  // Without an access check, every built-in command is refused.
  if (!access_) {
    invocation.reject(fmt::format("Command {} not allowed by ACL", key));
    return;
  }
  if (auto allowed = access_(key, caller, page); !allowed) {
    invocation.reject(allowed.error());
    return;
  }
  // For "plugin:window|set_size" the group is "window"; a name without "|" gives an empty group.
  const auto bar = key.find('|');
  const std::string_view group = bar == std::string::npos
                                     ? std::string_view{}
                                     : std::string_view(key).substr(kBuiltinPrefix.size(), bar - kBuiltinPrefix.size());
  // Event commands use the bridge's own listener table rather than a group handler.
  if (group == kEventGroup) {
    invocation.answer(serve_event_command(caller, invocation));
    return;
  }
  PluginHandler handler = builtins_ ? builtins_->find(group) : PluginHandler{};
  // A built-in group wins over a plug-in of the same name.
  if (!handler && plugins_) handler = plugins_->find(group);
  if (handler) {
    const std::string_view command = std::string_view(key).substr(bar + 1);
    // The handler takes the call itself, not a copy of its arguments.
    const Invocation reply = reply_of(invocation);
    try {
      // An exception that escapes the handler is answered through the saved reply.
      handler(shell_, caller, command, std::move(invocation));
    } catch (const std::exception& error) {
      reply.reject(fmt::format("command {} failed: {}", key, error.what()));
    }
    return;
  }
  invocation.reject(fmt::format("command {} is not available", key));
}

Answer PageBridge::serve_event_command(const PageCaller& caller, const Invocation& invocation) {
  const std::string& key = invocation.name;
  // The group "event" implies a "|", so the command is the text after it, for example "listen".
  const std::string_view command = std::string_view(key).substr(key.find('|') + 1);
  const auto& payload = invocation.payload;

  auto event = take_arg<std::string>(key, payload, "event");
  if (!event) return std::unexpected(event.error());
  if (!is_valid_event_name(*event))
    return std::unexpected(
        argument_error(key, "event", "event names may hold only letters, digits, '-', '/', ':' and '_'"));
  // Refused for every event command, listen and emit alike.
  if (*event == kMainPageListensEvent)
    return std::unexpected(argument_error(key, "event", "the event is the program's own"));
  // A missing member, or a payload that is not an object, sends null.
  const nlohmann::json event_payload =
      payload.is_object() && payload.contains("payload") ? payload["payload"] : nullptr;

  if (command == "listen") {
    auto id = take_arg<std::uint64_t>(key, payload, "handler");
    if (!id) return std::unexpected(id.error());
    // Asked before the add, so the notice fires only for this web view's first listener of the
    // event.
    const bool first = listeners_.targets(*event, caller.webview_label).empty();
    if (auto added = listeners_.add(caller.webview_label, *event, *id); !added)
      return std::unexpected(fmt::format("command {} failed: {}", key, added.error()));
    // The emit's result is discarded, and the listen answers the id regardless.
    if (first && caller.window_label == kMainWindow) (void)shell_.emit(kMainPageListensEvent, *event);
    return *id;
  }
  if (command == "unlisten") {
    // Unlisten names its id "eventId", not "handler".
    auto id = take_arg<std::uint64_t>(key, payload, "eventId");
    if (!id) return std::unexpected(id.error());
    // An unknown id is not an error, and the answer is still null.
    listeners_.remove(caller.webview_label, *event, *id);
    return nullptr;
  }
  if (command == "emit") {
    if (auto sent = shell_.emit(*event, event_payload); !sent) return std::unexpected(sent.error());
    return nullptr;
  }
  if (command == "emit_to") {
    auto target = take_arg<std::string>(key, payload, "target");
    if (!target) return std::unexpected(target.error());
    if (auto sent = shell_.emit_to(*target, *event, event_payload); !sent) return std::unexpected(sent.error());
    return nullptr;
  }
  // Any other command in the event group ends here.
  return std::unexpected(fmt::format("command {} is not available", key));
}

}  // namespace fairwind
