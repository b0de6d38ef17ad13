// The native side of the page bridge: every call that a page makes through
// its global script object arrives here, together with what the shell itself
// knows of the page (window, web view, address, frame). Names beginning with
// "plugin:" are the shell's built-in commands, decided by the access rule;
// every other name is one of the program's own commands, which only the
// top-level pages of the program's three windows on trusted addresses may
// call: the program's commands act on the player's matches and results, and
// a page that ended up in a window by a link must not reach them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"

namespace fairwind {

struct AccessControl;

// The application's own origin: pages served from the embedded files.
inline constexpr std::string_view kAppScheme = "fairwind";
inline constexpr std::string_view kAppOrigin = "fairwind://localhost";

enum class PageOrigin {
  Local,    // the application's own origin
  Remote,   // an address that one of the four remote patterns admits
  Foreign,  // anything else
};

// Remote addresses are those that a remote grant of the compiled-in access
// table admits: https on the production host or a host under it (default port
// only), and plain http on localhost or 127.0.0.1 (any port); none with user
// information.
PageOrigin classify_page_url(std::string_view url);

// What the shell knows of the page that made a call; never what the page says.
struct PageCaller {
  std::string window_label;
  std::string webview_label;
  std::string url;
  bool top_frame = true;
};

// The access rule of the built-in commands: refused calls get the error text.
using AccessCheck = std::function<Status(std::string_view command_key, std::string_view window_label,
                                         std::string_view webview_label, std::string_view page_url, bool local_origin)>;

// The access rule over the program's permission data, which must outlive it.
AccessCheck program_access_check(const AccessControl& access);
// The same over the compiled-in data, built once per process.
AccessCheck compiled_in_access_check();

// Event names that pages may use: letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

// The event listeners that pages have registered, per web view. Thread-safe.
class PageListeners {
 public:
  struct Target {
    std::string webview;
    std::vector<std::uint64_t> ids;
  };

  void add(std::string_view webview, std::string_view event, std::uint64_t id);
  bool remove(std::string_view webview, std::string_view event, std::uint64_t id);
  // A page that navigates away or closes loses its listeners.
  void clear(std::string_view webview);
  // The web views listening for `event` (all, or only `webview`) with their ids.
  std::vector<Target> targets(std::string_view event, std::string_view only_webview = {}) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::string, std::vector<std::uint64_t>, std::less<>>, std::less<>> listeners_;
};

// Serves the commands of one plug-in group ("store", "process", ...) once the
// access rule has allowed them. `command` is the part after "|". The handler
// answers the invocation exactly once, from any thread; one that lets its last
// copy go unanswered leaves the page with a rejection.
using PluginHandler = std::function<void(Shell&, const PageCaller&, std::string_view command, Invocation)>;

// The plug-ins' handlers by group, held by a shell for the life of its pages.
// Thread-safe: pages call from the main thread while start-up may still add.
class PluginTable {
 public:
  // A later registration of the same group replaces the earlier one.
  void register_plugin(std::string group, PluginHandler handler);
  // The handler of `group`, empty when none is registered.
  PluginHandler find(std::string_view group) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, PluginHandler, std::less<>> handlers_;
};

class PageBridge {
 public:
  // `plugins` may be null: every plug-in call is then unavailable.
  PageBridge(Shell& shell, InvokeHandler program_commands, AccessCheck access, PageListeners& listeners,
             const PluginTable* plugins = nullptr);

  // Routes one call from a page and answers it exactly once.
  void call(const PageCaller& caller, Invocation invocation);

 private:
  void call_builtin(const PageCaller& caller, const Invocation& invocation);
  Answer serve_event_command(const PageCaller& caller, const Invocation& invocation);

  Shell& shell_;
  InvokeHandler program_commands_;
  AccessCheck access_;
  PageListeners& listeners_;
  const PluginTable* plugins_;
};

}  // namespace fairwind
