// What the player sees: the whole screen as pixels, taken from the X server
// (the root window, which an X compositor draws into) or from a picture file
// that a Wayland compositor wrote.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui_harness.hpp"
#include "x_desktop.hpp"

namespace fairwind::gui {

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // three bytes a pixel, row after row

  bool holds(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
  bool same_at(const Screenshot& other, int x, int y) const {
    return std::equal(at(x, y), at(x, y) + 3, other.at(x, y));
  }
};

// The pixels of a picture; none when it has none.
inline std::optional<Screenshot> screenshot_of(GdkPixbuf* pixbuf) {
  if (pixbuf == nullptr) return std::nullopt;
  Screenshot s;
  s.width = gdk_pixbuf_get_width(pixbuf);
  s.height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  s.rgb.reserve(static_cast<std::size_t>(s.width) * s.height * 3);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      s.rgb.insert(s.rgb.end(), pixels + y * stride + x * channels, pixels + y * stride + x * channels + 3);
  if (s.rgb.empty()) return std::nullopt;
  return s;
}

// The path a screenshot is saved under when FAIRWIND_SCREENSHOT_DIR names a
// folder (to be looked at); empty otherwise.
inline std::string screenshot_file(const std::string& name) {
  const char* folder = std::getenv("FAIRWIND_SCREENSHOT_DIR");
  return folder != nullptr && !name.empty() ? std::string(folder) + "/" + name + ".png" : std::string();
}

// The whole X screen, taken on the program's main thread.
inline std::optional<Screenshot> screenshot(LinuxShell& shell, const std::string& name = {}) {
  const std::string file = screenshot_file(name);
  return GuiTest::on_main(shell,
                          [file] {
                            GdkWindow* root = gdk_get_default_root_window();
                            GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                                           gdk_window_get_height(root));
                            if (pixbuf != nullptr && !file.empty())
                              gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
                            auto shot = screenshot_of(pixbuf);
                            if (pixbuf != nullptr) g_object_unref(pixbuf);
                            return shot;
                          })
      .value_or(std::nullopt);
}

// The checkerboard as a picture file of two squares a side, for a
// compositor that tiles a picture over its desktop.
inline bool write_checkerboard(const std::filesystem::path& file) {
  constexpr int side = 2 * kCheckerSquare;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, side, side);
  if (pixbuf == nullptr) return false;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const auto& colour = ((x / kCheckerSquare) + (y / kCheckerSquare)) % 2 == 0 ? kCheckerLight : kCheckerDark;
      std::copy(colour.begin(), colour.end(), pixels + y * stride + x * 3);
    }
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr) != FALSE;
  g_object_unref(pixbuf);
  return saved;
}

}  // namespace fairwind::gui
