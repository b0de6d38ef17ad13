// The tray group: icons in the system tray that pages make, with their menus.
// Its calls are the tray's (the Linux shell's builtin_tray.cpp).
#pragma once

#include "bridge/command_group.hpp"

namespace fairwind::tray_group {

inline constexpr PageCommand kTrayCommands[] = {
    {"get_by_id"},
    {"new"},
    {"remove_by_id"},
    {"set_icon"},
    {"set_icon_as_template"},
    {"set_menu"},
    {"set_show_menu_on_left_click"},
    {"set_temp_dir_path"},
    {"set_title"},
    {"set_tooltip"},
    {"set_visible"},
};
inline constexpr CommandGroup kTrayGroup{"tray", "tray", kTrayCommands};

}  // namespace fairwind::tray_group
