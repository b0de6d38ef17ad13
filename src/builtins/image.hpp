// The image group: pictures that pages hand the shell for menus and tray
// icons, held as RGBA pixels in the page's resource table.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "builtins/builtin_call.hpp"
#include "builtins/resource_table.hpp"

namespace fairwind::images {

// Bounds of every picture, decoded or given as pixels: a few bytes of a
// compressed file must not make the program allocate gigabytes.
inline constexpr std::uint32_t kMaxSide = 8192;
inline constexpr std::uint64_t kMaxPixels = 4096ull * 4096ull;  // 64 MiB of RGBA
inline constexpr std::size_t kMaxFileBytes = 16u << 20;

class Image final : public Resource {
 public:
  static constexpr std::string_view kKind = "an image";
  // Pixels the image keeps in a buffer of its own.
  Image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels);
  // Pixels that `owner` keeps (a decoder's picture), used where they lie
  // rather than copied: a copy would hold the picture twice.
  Image(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels,
        std::shared_ptr<const void> owner)
      : width(width), height(height), rgba(pixels), owner_(std::move(owner)) {}
  [[nodiscard]] std::string_view kind() const override { return kKind; }
  [[nodiscard]] std::size_t held_bytes() const override { return rgba.size(); }

  std::uint32_t width;
  std::uint32_t height;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, rows top down

 private:
  std::shared_ptr<const void> owner_;  // what keeps `rgba`
};

// A width and height within the bounds above, or the reason they are not.
[[nodiscard]] std::expected<void, std::string> check_size(std::uint64_t width, std::uint64_t height);

// Asked, once a file's header is read and before its pixels are, whether the
// page may hold `bytes` more: what the decode holds at its peak. The error
// text says why not.
using Admit = std::function<std::expected<void, std::string>(std::size_t bytes)>;

// Decodes a PNG or JPEG file's bytes (image_decode.hpp in the shell).
using Decoder = std::function<std::expected<Image, std::string>(std::span<const std::uint8_t>, const Admit&)>;

// Where from_path may read: the program's resource folders.
struct Sources {
  Decoder decode;
  std::vector<std::filesystem::path> resource_folders;
};

// The file that `path` names when it lies inside one of `folders` after every
// link is followed (a relative path is taken from each folder in turn), or the
// reason it is refused.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resource_file(
    std::string_view path, const std::vector<std::filesystem::path>& folders);

// Serves "plugin:image|<command>" for the calling page.
[[nodiscard]] Answer serve(const BuiltinCall& call, ResourceTable& table, const Sources& sources);

// Reads an argument that is a list of bytes: whole numbers from 0 to 255, or
// the bytes themselves as a JSON binary value (as the shell carries them).
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> byte_list(const BuiltinCall& call,
                                                                              std::string_view name);

// The group as pages call it.
inline constexpr PageCommand kImageCommands[] = {
    {"from_bytes", {}, "bytes"}, {"from_path"}, {"new", {}, "rgba"}, {"rgba"}, {"size"},
};
inline constexpr CommandGroup kImageGroup{"image", "image", kImageCommands};

}  // namespace fairwind::images
