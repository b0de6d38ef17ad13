// The notification plug-in: desktop notifications through Shell::notify. The
// desktop needs no permission from the user, so every permission question is
// answered "granted"; channels, actions and the pending and active lists do
// not exist on this desktop and answer empty.
#pragma once

#include "bridge/command_group.hpp"
#include "bridge/plugin_table.hpp"

namespace fairwind {

PluginHandler make_notification_plugin();

// The plug-in as pages call it.
inline constexpr PageCommand kNotificationCommands[] = {
    {"batch"},
    {"cancel"},
    {"check_permissions"},
    {"create_channel"},
    {"delete_channel"},
    {"get_active"},
    {"get_pending"},
    {"is_permission_granted"},
    {"list_channels"},
    {"notify"},
    {"permission_state"},
    {"register_action_types"},
    {"register_listener"},
    {"remove_active"},
    {"request_permission"},
    {"show"},
};
inline constexpr CommandGroup kNotificationGroup{"notification", "notification", kNotificationCommands};

}  // namespace fairwind
