#include "image/image_decode.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

namespace fairwind::images {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A real file of `type` ("png", "jpeg") with a width x height picture, made
// by GdkPixbuf: one colour, or noise that does not compress; with alpha or
// without (a JPEG never has it).
Bytes encoded(const char* type, int width = 3, bool noise = false, bool alpha = true, int height = 64) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x11223344);
  if (noise) {
    guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
    std::uint32_t seed = 12345;
    for (int i = 0; i < gdk_pixbuf_get_rowstride(pixbuf) * height; ++i)
      pixels[i] = (seed = seed * 1103515245 + 12345) >> 24;
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  const bool saved = std::string_view(type) == "png"
                         ? gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr)
                         : gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, "quality", "100", nullptr);
  g_object_unref(pixbuf);
  EXPECT_TRUE(saved);
  Bytes bytes(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(Bytes& out, const char* type, const Bytes& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, crc32(out.data() + start, out.size() - start));
}

// A PNG of a few hundred bytes whose header claims `width` x `height` RGBA
// pixels: decoding it in full would take gigabytes.
Bytes bomb(std::uint32_t width, std::uint32_t height) {
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, no interlace
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", Bytes(256, 0));
  chunk(png, "IEND", {});
  return png;
}

TEST(ImageDecodeTest, PngAndJpegBecomeRgbaPixels) {
  const auto png = decode_image(encoded("png"));
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(png->width, 3u);
  EXPECT_EQ(png->height, 64u);
  ASSERT_EQ(png->rgba.size(), 3u * 64 * 4);
  EXPECT_EQ((Bytes(png->rgba.begin(), png->rgba.begin() + 4)), (Bytes{0x11, 0x22, 0x33, 0x44}));

  const auto jpeg = decode_image(encoded("jpeg"));
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_EQ(jpeg->rgba.size(), 3u * 64 * 4);
  EXPECT_EQ(jpeg->rgba[3], 255);  // no alpha in the file: opaque
}

TEST(ImageDecodeTest, CutOffFilesAreDamaged) {
  for (const char* type : {"png", "jpeg"}) {
    const Bytes whole = encoded(type, 64, true);
    for (const std::size_t keep :
         {whole.size() - 1, whole.size() - 20, whole.size() / 2, std::size_t{40}, std::size_t{12}}) {
      const auto image = decode_image(std::span(whole).first(keep));
      ASSERT_FALSE(image) << type << ": " << keep << " of " << whole.size() << " bytes";
      EXPECT_TRUE(image.error().starts_with("the image is damaged")) << image.error();
    }
  }
}

TEST(ImageDecodeTest, OversizedPicturesAreRefusedFromTheirHeader) {
  const std::array<std::pair<std::uint32_t, std::uint32_t>, 3> sizes{{{20000, 20000}, {8000, 8000}, {1, 100000}}};
  for (const auto& [width, height] : sizes) {
    const auto image = decode_image(bomb(width, height));
    ASSERT_FALSE(image) << width << " x " << height;
    EXPECT_EQ(image.error(), "the image is " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels; at most 8192 pixels a side and 16777216 in all are read");
  }
}

// What a decode holds at its peak is asked for from the file's header, before
// any pixel is decoded: the RGBA picture, the decoder's own picture without
// alpha before it gains alpha, and a progressive JPEG's coefficients.
TEST(ImageDecodeTest, ThePeakOfADecodeIsAskedForBeforeItsPixels) {
  Bytes progressive = encoded("jpeg");
  for (std::size_t at = 2; at + 1 < progressive.size(); ++at)
    if (progressive[at] == 0xff && progressive[at + 1] == 0xc0) {
      progressive[at + 1] = 0xc2;  // the same frame, marked progressive
      break;
    }
  const struct {
    const char* what;
    Bytes file;
    std::size_t peak;
    bool decodes;  // once admitted (the marked file's scans are not progressive)
  } cases[] = {
      {"PNG with alpha", encoded("png"), 3 * 64 * 4, true},
      {"PNG without alpha", encoded("png", 3, false, false), 3 * 64 * 4 + 12 * 64, true},
      {"JPEG", encoded("jpeg"), 3 * 64 * 4 + 12 * 64, true},
      {"progressive JPEG", progressive, 3 * 64 * 4 + 12 * 64 + 3 * 2 * 32 * 64, false},
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> asked;
    const auto refused = decode_image(c.file, [&asked](std::size_t bytes) -> std::expected<void, std::string> {
      asked.push_back(bytes);
      return std::unexpected("no room");
    });
    EXPECT_EQ(asked, std::vector<std::size_t>{c.peak}) << c.what;
    ASSERT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.error(), "no room") << c.what;
    if (!c.decodes) continue;
    const auto admitted = decode_image(c.file, [](std::size_t) -> std::expected<void, std::string> { return {}; });
    ASSERT_TRUE(admitted) << c.what << ": " << admitted.error();
    EXPECT_EQ(admitted->rgba.size(), 3u * 64 * 4) << c.what;
  }
}

// The resident memory of this process, now or at its peak since the last
// reset, in bytes.
std::size_t resident_bytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::stoull(line.substr(field.size() + 1)) * 1024;
  return 0;
}

// A page that asks for the picture of one small file again and again: the
// pictures it keeps, the buffers of each decode and the decodes it is
// refused never take the program past the page's budget. A 4096 x 4096
// picture of one colour is 60 to 300 KB of PNG or JPEG and 64 MiB of RGBA.
TEST(ImageDecodeTest, RepeatedDecodesOfALargePictureStayWithinThePagesBudget) {
  constexpr std::size_t kSlack = std::size_t{16} << 20;
  for (const char* type : {"png", "jpeg"}) {
    const nlohmann::json args = {{"bytes", encoded(type, 4096, false, false, 4096)}};
    const PageCaller caller{"main", "main", "http://127.0.0.1:1/", true};
    const Sources sources{&decode_image, {}};
    ResourceTable table;
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const std::size_t before = resident_bytes("VmRSS:");
    std::size_t kept = 0;
    std::string refused;
    for (int call = 0; call < 20; ++call) {
      const auto image = serve(BuiltinCall{caller, "plugin:image|from_bytes", "from_bytes", args}, table, sources);
      if (image)
        ++kept;
      else
        refused = image.error();
    }
    const std::size_t grown = resident_bytes("VmHWM:") - before;
    EXPECT_GE(kept, 1u) << type;
    EXPECT_NE(refused.find("more than the 268435456 it may hold"), std::string::npos) << type << ": " << refused;
    EXPECT_LE(grown, kMaxResourceBytesPerPage + kSlack)
        << type << ": " << kept << " kept, the peak grew by " << (grown >> 20) << " MiB";
  }
}

TEST(ImageDecodeTest, OtherFormatsAreNotRead) {
  for (const Bytes& bytes : {Bytes{}, Bytes{'G', 'I', 'F', '8', '9', 'a'}, Bytes{'<', 's', 'v', 'g'}}) {
    const auto image = decode_image(bytes);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), "only PNG and JPEG images are read");
  }
}

}  // namespace
}  // namespace fairwind::images
