// The image group: pictures from pixels, from PNG or JPEG bytes and from
// files of the program's resource folders.
#include <system_error>

#include "platform/linux/builtin_commands.hpp"

namespace fairwind {

namespace linux_shell {

std::vector<std::filesystem::path> resource_folders(std::string_view identifier) {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const auto prefix = program.parent_path().parent_path();
  return {prefix / "share" / identifier, prefix / "lib" / identifier};
}

GObjectPtr<GdkPixbuf> pixbuf_of(const images::Image& image) {
  // The pixels where they lie: a copy for every menu drawn would hold the
  // page's picture once more each time.
  const GBytesPtr bytes(g_bytes_new_static(image.rgba.data(), image.rgba.size()));
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                         static_cast<int>(image.width), static_cast<int>(image.height),
                                                         static_cast<int>(image.width) * 4));
}

}  // namespace linux_shell

Answer LinuxShell::Builtins::image(LinuxShell& shell, const BuiltinCall& call) {
  auto& builtins = *shell.builtins_;
  return images::serve(call, builtins.objects, builtins.image_sources);
}

}  // namespace fairwind
