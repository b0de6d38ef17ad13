/*
 * Serves the image group. Pages make images from raw RGBA bytes, from encoded bytes or from a file
 * in the program's resource folders, then read an image's pixels or size by its resource id. The
 * ResourceTable checks each new image against the page's budget before adding it. Decoding gets a
 * callback so the decoder's peak memory is checked against the same budget. Sizes are bounded by
 * kMaxSide, kMaxPixels and kMaxFileBytes before any pixel buffer is made.
 */
#include "builtins/image.hpp"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <system_error>

namespace fairwind::images {
namespace {

namespace fs = std::filesystem;

// Compares path components: file must begin with all of folder's components and have at least one
// more, so /r/a.png is inside /r, /r itself is not, and /rx/a.png is not since "rx" differs from
// "r".
bool inside(const fs::path& file, const fs::path& folder) {
  auto f = file.begin();
  for (auto part = folder.begin(); part != folder.end(); ++part, ++f) {
    if (part->empty()) continue;  // the trailing "/" of a folder
    if (f == file.end() || *f != *part) return false;
  }
  return f != file.end();
}

std::expected<std::vector<std::uint8_t>, std::string> read_file(const fs::path& file) {
  std::error_code error;
  // The size is checked first, so an oversized file is refused without being read.
  const auto size = fs::file_size(file, error);
  if (error) return std::unexpected(fmt::format("cannot read the file: {}", error.message()));
  if (size > kMaxFileBytes) return std::unexpected(fmt::format("the file is larger than {} bytes", kMaxFileBytes));
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened leaves the stream failed and not at end of file, so it is refused
  // here.
  if (!in.good() && !in.eof()) return std::unexpected("cannot read the file");
  return bytes;
}

Answer add_image(const BuiltinCall& call, ResourceTable& table, std::expected<Image, std::string> image) {
  if (!image) return std::unexpected(call.failed(image.error()));
  // The page must have room for the pixel bytes before the image is added.
  if (auto room = table.admit(call.caller.webview_label, image->rgba.size()); !room)
    return std::unexpected(call.failed(room.error()));
  return table.add(call.caller.webview_label, std::make_shared<Image>(std::move(*image)));
}

// A file's picture, decoded only when the page may take one more object and
// the decode's peak fits the page's budget.
Answer add_decoded(const BuiltinCall& call, ResourceTable& table, const Sources& sources,
                   std::span<const std::uint8_t> bytes) {
  const std::string_view page = call.caller.webview_label;
  // Admitting 0 bytes checks only the object count; the byte budget is checked through the
  // decode's peak callback below.
  if (auto room = table.admit(page, 0); !room) return std::unexpected(call.failed(room.error()));
  return add_image(call, table,
                   sources.decode(bytes, [&table, page](std::size_t peak) { return table.admit_bytes(page, peak); }));
}

}  // namespace

Image::Image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels)
    : width(width), height(height) {
  // owner_ keeps the shared vector that rgba is set from.
  auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels));
  rgba = *owned;
  owner_ = std::move(owned);
}

std::expected<void, std::string> check_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return std::unexpected("the image is empty");
  // Zero on either side means empty; each side and the product are bounded separately.
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
    return std::unexpected(fmt::format("the image is {} x {} pixels; at most {} pixels a side and {} in all are read",
                                       width, height, kMaxSide, kMaxPixels));
  return {};
}

std::expected<fs::path, std::string> resource_file(std::string_view path, const std::vector<fs::path>& folders) {
  const std::string refused = "the path is not a file in the program's resource folders";
  // An embedded NUL is refused before any path is built.
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::unexpected(refused);
  const fs::path given(path);
  for (const auto& folder : folders) {
    std::error_code error;
    // canonical resolves symbolic links and "..", so a path that leaves a folder either way fails
    // inside(); a folder that cannot be resolved is skipped.
    const fs::path root = fs::canonical(folder, error);
    if (error) continue;
    // An absolute path is checked as given against each folder, a relative one is resolved under
    // each folder in turn; the first folder holding it as a regular file wins.
    const fs::path file = fs::canonical(given.is_absolute() ? given : root / given, error);
    if (error) continue;
    if (inside(file, root) && fs::is_regular_file(file, error)) return file;
  }
  return std::unexpected(refused);
}

std::expected<std::vector<std::uint8_t>, std::string> byte_list(const BuiltinCall& call, std::string_view name) {
  const std::string expected = "expected a list of whole numbers from 0 to 255";
  if (!call.args.is_object() || !call.args.contains(name))
    return std::unexpected(missing_argument_error(call.key, name));
  const auto& value = call.args[std::string(name)];
  // A binary value is taken as the bytes directly; otherwise a JSON array of whole numbers from 0
  // to 255 is required.
  if (value.is_binary()) return std::vector<std::uint8_t>(value.get_binary());
  if (!value.is_array()) return std::unexpected(argument_error(call.key, name, expected));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const auto& item : value) {
    auto byte = ArgReader<std::uint32_t>::read(item);
    // E.g. [0, 255, 256] fails at 256; an item that is not a whole number fails in the reader.
    if (!byte || *byte > 255) return std::unexpected(argument_error(call.key, name, expected));
    bytes.push_back(static_cast<std::uint8_t>(*byte));
  }
  return bytes;
}

Answer serve(const BuiltinCall& call, ResourceTable& table, const Sources& sources) {
  const std::string_view page = call.caller.webview_label;
  if (call.command == "new") {
    auto rgba = byte_list(call, "rgba");
    if (!rgba) return std::unexpected(rgba.error());
    auto width = call.arg<std::uint32_t>("width");
    if (!width) return std::unexpected(width.error());
    auto height = call.arg<std::uint32_t>("height");
    if (!height) return std::unexpected(height.error());
    // A bad size goes through add_image, so its error reads as a failed command, like a decode
    // error.
    if (auto fits = check_size(*width, *height); !fits) return add_image(call, table, std::unexpected(fits.error()));
    // The 64-bit product keeps width x height x 4 from overflowing 32 bits; e.g. 2 x 3 needs 24
    // bytes.
    if (rgba->size() != std::uint64_t{*width} * *height * 4)
      return std::unexpected(argument_error(call.key, "rgba",
                                            fmt::format("expected width x height x 4 = {} bytes, got {}",
                                                        std::uint64_t{*width} * *height * 4, rgba->size())));
    return add_image(call, table, Image(*width, *height, std::move(*rgba)));
  }
  if (call.command == "from_bytes") {
    auto bytes = byte_list(call, "bytes");
    if (!bytes) return std::unexpected(bytes.error());
    // Encoded bytes are held to the same limit as a file.
    if (bytes->size() > kMaxFileBytes)
      return std::unexpected(
          argument_error(call.key, "bytes", fmt::format("expected at most {} bytes", kMaxFileBytes)));
    return add_decoded(call, table, sources, *bytes);
  }
  if (call.command == "from_path") {
    auto path = call.arg<std::string>("path");
    if (!path) return std::unexpected(path.error());
    auto file = resource_file(*path, sources.resource_folders);
    if (!file) return std::unexpected(argument_error(call.key, "path", file.error()));
    auto bytes = read_file(*file);
    // A read error becomes a failed-command answer through add_image.
    if (!bytes) return add_image(call, table, std::unexpected(bytes.error()));
    return add_decoded(call, table, sources, *bytes);
  }
  // Every other command works on an image named by rid and looked up under the calling page's
  // label.
  auto rid = call.arg<ResourceId>("rid");
  if (!rid) return std::unexpected(rid.error());
  auto image = table.get<Image>(page, *rid);
  if (!image) return std::unexpected(call.failed(image.error()));
  // The pixels as bytes: a JSON list of them would take some 16 bytes a pixel
  // byte in the program, and as text up to 4.
  if (call.command == "rgba") return nlohmann::json::binary({(*image)->rgba.begin(), (*image)->rgba.end()});
  if (call.command == "size") return nlohmann::json{{"width", (*image)->width}, {"height", (*image)->height}};
  return std::unexpected(call.not_available());
}

}  // namespace fairwind::images
