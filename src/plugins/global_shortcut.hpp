// The global-shortcut namespace that pages find. The program keeps its one
// shortcut (F11) to itself and registers no handler for this group, so the
// page bridge refuses these calls like those of any group it does not serve.
#pragma once

#include "bridge/command_group.hpp"

namespace fairwind {

// The plug-in as pages call it.
inline constexpr PageCommand kGlobalShortcutCommands[] = {
    {"is_registered"}, {"register"}, {"register_all"}, {"unregister"}, {"unregister_all"},
};
inline constexpr CommandGroup kGlobalShortcutGroup{"global-shortcut", "globalShortcut", kGlobalShortcutCommands};

}  // namespace fairwind
