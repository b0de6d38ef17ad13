// The native side of the page bridge: every call that a page makes through
// its global script object arrives here, together with what the shell itself
// knows of the page (window, web view, address, frame). Names beginning with
// "plugin:" are the shell's built-in commands, decided by the access rule;
// every other name is one of the program's own commands, which only the
// top-level pages of the program's three windows on trusted addresses
// (trusted_origin.hpp) may call: the program's commands act on the player's matches and results, and
// a page that ended up in a window by a link must not reach them.
#pragma once

#include <string>
#include <string_view>

#include "bridge/access_check.hpp"
#include "bridge/caller.hpp"
#include "bridge/listeners.hpp"
#include "bridge/plugin_table.hpp"
#include "bridge/trusted_origin.hpp"
#include "shell/shell.hpp"

namespace fairwind {

// The application's own origin: pages served from the embedded files.
inline constexpr std::string_view kAppScheme = "fairwind";
inline constexpr std::string_view kAppOrigin = "fairwind://localhost";

// Event names that pages may use: letters, digits, "-", "/", ":" and "_".
[[nodiscard]] bool is_valid_event_name(std::string_view name);

// Told to the program's own listeners (never to a page, which may neither
// listen for it nor send it) when the main window's page registers its first
// listener of an event; the payload is that event's name. Events that came
// before the page listened can then be handed to it.
inline constexpr std::string_view kMainPageListensEvent = "bridge:main-page-listens";

class PageBridge {
 public:
  // `plugins` may be null: every plug-in call is then unavailable. `builtins`
  // holds the shell's own command groups ("window", "path", ...), consulted
  // before the plug-ins; null when the shell serves none. `loopback` says
  // whether pages of this machine may call the program's commands (see
  // trusted_origin.hpp). `origins` are those of the access rule behind
  // `access`, and outlive the bridge.
  PageBridge(Shell& shell, InvokeHandler program_commands, AccessCheck access, const PageOrigins& origins,
             PageListeners& listeners, const PluginTable* plugins = nullptr, const PluginTable* builtins = nullptr,
             bool loopback = build_trusts_loopback());

  // Routes one call from a page and answers it exactly once. `page` is what
  // the shell worked out when the caller's document committed; without it the
  // bridge works out the page's origin on the spot.
  void call(const PageCaller& caller, Invocation invocation, const PageProfile* page = nullptr);

 private:
  void call_builtin(const PageCaller& caller, const PageProfile& page, Invocation invocation);
  [[nodiscard]] Answer serve_event_command(const PageCaller& caller, const Invocation& invocation);

  Shell& shell_;
  InvokeHandler program_commands_;
  AccessCheck access_;
  const PageOrigins& origins_;
  PageListeners& listeners_;
  const PluginTable* plugins_;
  const PluginTable* builtins_;
  bool loopback_;
};

}  // namespace fairwind
