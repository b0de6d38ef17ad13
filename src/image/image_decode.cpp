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

struct Header {
  std::optional<std::string> refused;
};

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* header = static_cast<Header*>(data);
  if (auto fits =
          check_size(static_cast<std::uint64_t>(std::max(width, 0)), static_cast<std::uint64_t>(std::max(height, 0)));
      !fits) {
    header->refused = fits.error();
    // A size of zero makes the loader stop before it allocates the picture.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

}  // namespace

std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes) {
  const char* type = starts_with(bytes, kPngSignature) ? "png" : starts_with(bytes, kJpegSignature) ? "jpeg" : nullptr;
  if (type == nullptr) return std::unexpected("only PNG and JPEG images are read");

  ErrorOwner error;
  Loader loader(type, &error.error);
  if (loader.get() == nullptr) return std::unexpected("cannot decode the image: " + error.text("no decoder"));
  Header header;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &header);

  bool written = true;
  for (std::size_t at = 0; at < bytes.size() && written && !header.refused; at += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    written = gdk_pixbuf_loader_write(loader.get(), bytes.data() + at, n, &error.error);
  }
  if (header.refused) return std::unexpected(*header.refused);
  if (!written) return std::unexpected("the image is damaged: " + error.text("unknown error"));
  if (!complete(bytes, type == std::string_view("png")))
    return std::unexpected("the image is damaged: the file ends early");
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
  // without padding.
  const GObjectPtr<GdkPixbuf> owned(gdk_pixbuf_get_has_alpha(pixbuf) ? g_object_ref(pixbuf)
                                                                     : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
  GdkPixbuf* rgba = owned.get();
  if (rgba == nullptr || gdk_pixbuf_get_bits_per_sample(rgba) != 8 || gdk_pixbuf_get_n_channels(rgba) != 4)
    return std::unexpected("cannot decode the image: an unusual pixel layout");
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    std::copy_n(pixels + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(width) * 4,
                out.begin() + static_cast<std::ptrdiff_t>(y) * width * 4);
  return Image(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), std::move(out));
}

}  // namespace fairwind::images
