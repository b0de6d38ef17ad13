// The notification plug-in: desktop notifications through Shell::notify. The
// desktop needs no permission from the user, so every permission question is
// answered "granted"; channels, actions and the pending and active lists do
// not exist on this desktop and answer empty.
#pragma once

#include "bridge/plugin_table.hpp"

namespace fairwind {

PluginHandler make_notification_plugin();

}  // namespace fairwind
