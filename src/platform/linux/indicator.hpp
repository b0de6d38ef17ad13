// A desktop indicator whose stand-in for XEmbed system trays (a desktop
// without a StatusNotifier host) is the shell's own status icon.
#pragma once

#include <libayatana-appindicator/app-indicator.h>

#include <functional>

#include "shell/shell.hpp"

namespace fairwind::linux_shell {

// What a click on the status icon does. A StatusNotifier host reports no
// clicks: there the host opens the menu.
struct IndicatorClicks {
  bool menu_on_left_click = true;
  std::function<void(const TrayIconEvent&)> on_icon;
};

// A new indicator of the application-status kind without a picture; null
// when it cannot be made. The caller owns the reference.
AppIndicator* new_indicator(const char* id, IndicatorClicks clicks);

}  // namespace fairwind::linux_shell
