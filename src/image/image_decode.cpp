#include "image/image_decode.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "os/handle.hpp"

namespace fairwind::images {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::array<std::uint8_t, 3> kJpegSignature{0xff, 0xd8, 0xff};
// Fed in pieces, so that the header is seen before the bulk of the file.
constexpr std::size_t kChunk = 16 * 1024;

template <std::size_t N>
bool starts_with(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& signature) {
  return bytes.size() >= N && std::equal(signature.begin(), signature.end(), bytes.begin());
}

template <typename T>
using GObjectPtr = Handle<T, g_object_unref>;

// Owns a loader, which must be closed before it goes.
class Loader {
 public:
  Loader(const char* type, GError** error) : loader_(gdk_pixbuf_loader_new_with_type(type, error)) {}
  ~Loader() {
    if (loader_ && !closed_) gdk_pixbuf_loader_close(loader_.get(), nullptr);
  }
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  GdkPixbufLoader* get() const { return loader_.get(); }
  bool close(GError** error) {
    closed_ = true;
    return gdk_pixbuf_loader_close(loader_.get(), error);
  }

 private:
  GObjectPtr<GdkPixbufLoader> loader_;
  bool closed_ = false;
};

struct ErrorOwner {
  GError* error = nullptr;
  ~ErrorOwner() {
    if (error != nullptr) g_error_free(error);
  }
  std::string text(std::string_view fallback) const {
    return error != nullptr ? error->message : std::string(fallback);
  }
};

std::uint32_t read32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The decoders accept a file cut off in the middle of its pixels and fill the
// rest in; a file that does not reach its end marker is refused instead. For
// PNG the chunks are walked up to IEND; a JPEG ends with EOI (padding after it
// is allowed).
bool complete(std::span<const std::uint8_t> bytes, bool png) {
  if (!png) {
    std::size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == 0) --end;
    return end >= 4 && bytes[end - 2] == 0xff && bytes[end - 1] == 0xd9;
  }
  std::size_t at = kPngSignature.size();
  while (at + 12 <= bytes.size()) {
    const std::uint64_t length = read32(&bytes[at]);
    if (std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                   bytes.begin() + static_cast<std::ptrdiff_t>(at) + 8, "IEND"))
      return true;
    at += 12 + length;
  }
  return false;
}

std::uint64_t round_up(std::uint64_t n, std::uint64_t step) { return (n + step - 1) / step * step; }

// A PNG's pixels carry alpha (grey or colour with alpha): the decoder makes
// the RGBA picture straight away.
bool png_with_alpha(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kColourType = 25;  // in IHDR, which comes first
  return bytes.size() > kColourType && std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR") &&
         (bytes[kColourType] == 4 || bytes[kColourType] == 6);
}

struct JpegFrame {
  bool progressive = true;
  std::uint64_t components = 4;
};

// The JPEG's frame header (SOF): whether the file is progressive and how many
// components it has. A file whose frame is not found counts as the costliest.
JpegFrame jpeg_frame(std::span<const std::uint8_t> bytes) {
  std::size_t at = 2;
  while (at + 4 <= bytes.size() && bytes[at] == 0xff) {
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xda) break;  // the scan starts: no frame before it
    const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame && at + 10 <= bytes.size())
      return {marker != 0xc0 && marker != 0xc1 && marker != 0xc9, std::max<std::uint64_t>(bytes[at + 9], 1)};
    at += 2 + ((std::size_t{bytes[at + 2]} << 8) | bytes[at + 3]);
  }
  return {};
}

// What decoding the file takes at its peak: the RGBA picture it answers, and
// before that the decoder's own 3-byte picture (all but PNGs with alpha), and
// for a progressive JPEG the coefficients of the whole picture that the
// decoder keeps between scans (2 bytes a sample, every component at full
// size, in blocks of up to 32 pixels).
std::uint64_t peak_bytes(std::span<const std::uint8_t> bytes, bool png, std::uint64_t width, std::uint64_t height) {
  const std::uint64_t rgba = width * height * 4;
  if (png && png_with_alpha(bytes)) return rgba;
  const std::uint64_t rgb = round_up(width * 3, 4) * height;
  if (png) return rgba + rgb;
  const JpegFrame frame = jpeg_frame(bytes);
  const std::uint64_t coefficients =
      frame.progressive ? frame.components * 2 * round_up(width, 32) * round_up(height, 32) : 0;
  return rgba + rgb + coefficients;
}

struct Header {
  std::span<const std::uint8_t> bytes;
  bool png = false;
  const Admit* admit = nullptr;
  std::optional<std::string> refused;
};

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* header = static_cast<Header*>(data);
  const auto w = static_cast<std::uint64_t>(std::max(width, 0));
  const auto h = static_cast<std::uint64_t>(std::max(height, 0));
  if (auto fits = check_size(w, h); !fits) {
    header->refused = fits.error();
  } else if (header->admit != nullptr && *header->admit) {
    if (auto room = (*header->admit)(peak_bytes(header->bytes, header->png, w, h)); !room)
      header->refused = room.error();
  }
  // A size of zero makes the loader stop before it allocates the picture.
  if (header->refused) gdk_pixbuf_loader_set_size(loader, 0, 0);
}

}  // namespace

std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes, const Admit& admit) {
  const char* type = starts_with(bytes, kPngSignature) ? "png" : starts_with(bytes, kJpegSignature) ? "jpeg" : nullptr;
  if (type == nullptr) return std::unexpected("only PNG and JPEG images are read");
  const bool png = type == std::string_view("png");

  ErrorOwner error;
  Loader loader(type, &error.error);
  if (loader.get() == nullptr) return std::unexpected("cannot decode the image: " + error.text("no decoder"));
  Header header{bytes, png, &admit, std::nullopt};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &header);

  bool written = true;
  for (std::size_t at = 0; at < bytes.size() && written && !header.refused; at += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    written = gdk_pixbuf_loader_write(loader.get(), bytes.data() + at, n, &error.error);
  }
  if (header.refused) return std::unexpected(*header.refused);
  if (!written) return std::unexpected("the image is damaged: " + error.text("unknown error"));
  if (!complete(bytes, png)) return std::unexpected("the image is damaged: the file ends early");
  const bool closed = loader.close(&error.error);
  if (header.refused) return std::unexpected(*header.refused);
  if (!closed) return std::unexpected("the image is damaged: " + error.text("unknown error"));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return std::unexpected("the image is damaged: it holds no picture");

  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  if (auto fits = check_size(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)); !fits)
    return std::unexpected(fits.error());
  // The same pixels in one layout whatever the file held: 8-bit RGBA rows
  // without padding. The decoder's picture is kept as it is, not copied.
  std::shared_ptr<GdkPixbuf> rgba(gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                                   : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0),
                                  g_object_unref);
  const auto row = static_cast<std::size_t>(width) * 4;
  if (rgba == nullptr || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8 ||
      gdk_pixbuf_get_n_channels(rgba.get()) != 4 ||
      static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba.get())) != row)
    return std::unexpected("cannot decode the image: an unusual pixel layout");
  const std::span<const std::uint8_t> pixels(gdk_pixbuf_read_pixels(rgba.get()),
                                             row * static_cast<std::size_t>(height));
  return Image(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), pixels, std::move(rgba));
}

}  // namespace fairwind::images
