#include "platform/linux/png.hpp"

#include "platform/linux/gobject.hpp"

namespace fairwind::linux_shell {

std::expected<std::string, std::string> png_of(GdkPixbuf* pixbuf) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GErrorOwner error;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", error.out(), nullptr))
    return std::unexpected(error.message("the picture cannot be written as PNG"));
  const GCharPtr owned(buffer);
  return std::string(owned.get(), size);
}

}  // namespace fairwind::linux_shell
