// Which X servers are XWayland: newer releases say so with an X extension of
// their own and name their outputs after the compositor's, older ones have
// no extension and name every output "XWAYLAND<n>". Either fact alone is
// enough; an ordinary X server has neither.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/x11.hpp"

namespace fairwind::x11 {
namespace {

TEST(XWayland, IsKnownByItsExtensionOrByTheNamesOfItsOutputs) {
  struct Case {
    std::string server;
    bool extension;
    std::vector<std::string> outputs;
    bool xwayland;
  };
  const std::vector<Case> cases = {
      {"XWayland 23.1 and later, on GNOME or KDE", true, {"eDP-1", "DP-1"}, true},
      {"XWayland 23.1 and later, before the compositor told its outputs", true, {}, true},
      {"XWayland 22 (Debian 12)", false, {"XWAYLAND0"}, true},
      {"XWayland 22 with two outputs", false, {"XWAYLAND0", "XWAYLAND1"}, true},
      {"an X server on the hardware", false, {"eDP-1", "HDMI-1"}, false},
      {"Xvfb", false, {"screen"}, false},
      {"an X server without outputs", false, {}, false},
      {"an output that only mentions XWayland", false, {"DP-XWAYLAND"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_xwayland_server(c.extension, c.outputs), c.xwayland) << c.server;
}

}  // namespace
}  // namespace fairwind::x11
