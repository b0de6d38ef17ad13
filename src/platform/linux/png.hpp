// A picture as PNG bytes, for the files the tray indicator reads.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace fairwind::linux_shell {

[[nodiscard]] std::expected<std::string, std::string> png_of(GdkPixbuf* pixbuf);

// Writes the picture as PNG to `file_name` in the program's private runtime
// folder, where the indicator looks a picture up by name; that folder, or
// why not.
[[nodiscard]] std::expected<std::filesystem::path, std::string> store_png(GdkPixbuf* pixbuf,
                                                                          std::string_view file_name);

}  // namespace fairwind::linux_shell
