// A picture as PNG bytes, for the files the tray indicator reads.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <expected>
#include <string>

namespace fairwind::linux_shell {

[[nodiscard]] std::expected<std::string, std::string> png_of(GdkPixbuf* pixbuf);

}  // namespace fairwind::linux_shell
