// The webview group: each window holds one web view under the window's own
// label. Its calls are GTK's (the Linux shell's builtin_webview.cpp).
#pragma once

#include "bridge/command_group.hpp"

namespace fairwind::webview_group {

inline constexpr PageCommand kWebviewCommands[] = {
    {"get_all_webviews"},
    {"internal_toggle_devtools"},
    {"webview_position"},
    {"webview_size"},
};
inline constexpr CommandGroup kWebviewGroup{"webview", "webview", kWebviewCommands};

}  // namespace fairwind::webview_group
