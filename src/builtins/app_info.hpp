// The app group: what the program says about itself, and the app-event
// listeners that pages register, per page.
#pragma once

#include <string>

#include "bridge/listeners.hpp"
#include "builtins/builtin_call.hpp"

namespace fairwind::app_info {

struct AppFacts {
  std::string name;
  std::string version;
  std::string identifier;
  std::string bundle_type;  // see bundle_type_from
  std::string shell_version;
};

// "appimage" when the AppImage runtime started the program (it names the
// image in an absolute $APPIMAGE), else "none": the program runs from its
// files as they lie, unpacked.
[[nodiscard]] std::string bundle_type_from(const char* appimage);

// Serves "plugin:app|<command>". Listeners are kept under the calling page's
// web view, whose owner clears them when the page goes.
[[nodiscard]] Answer serve(const BuiltinCall& call, const AppFacts& facts, PageListeners& listeners);

// The group as pages call it.
inline constexpr PageCommand kAppCommands[] = {
    {"bundle_type"},     {"identifier"},    {"name"},    {"register_listener"},
    {"remove_listener"}, {"shell_version"}, {"version"},
};
inline constexpr CommandGroup kAppGroup{"app", "app", kAppCommands};

}  // namespace fairwind::app_info
