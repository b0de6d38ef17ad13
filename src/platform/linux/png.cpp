/*
 * Encodes a GDK picture as PNG bytes and stores them under a given name in the program's runtime
 * folder, returning that folder or the first failure's message.
 */
#include "platform/linux/png.hpp"

#include <utility>

#include "os/private_folder.hpp"
#include "platform/linux/gobject.hpp"

namespace fairwind::linux_shell {

std::expected<std::string, std::string> png_of(GdkPixbuf* pixbuf) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GErrorOwner error;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", error.out(), nullptr))
    return std::unexpected(error.message("the picture cannot be written as PNG"));
  // Owns GDK's buffer so it is freed once copied; the size is passed explicitly because PNG bytes
  // contain zeros.
  const GCharPtr owned(buffer);
  return std::string(owned.get(), size);
}

std::expected<std::filesystem::path, std::string> store_png(GdkPixbuf* pixbuf, std::string_view file_name) {
  auto folder = program_runtime_folder();
  if (!folder) return std::unexpected(folder.error());
  const auto png = png_of(pixbuf);
  if (!png) return std::unexpected(png.error());
  if (auto stored = write_private_file(folder->path, file_name, *png); !stored) return std::unexpected(stored.error());
  return std::move(folder->path);
}

}  // namespace fairwind::linux_shell
