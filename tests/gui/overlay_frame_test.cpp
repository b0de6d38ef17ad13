// The overlay's copy of what it shows, brought up to date from frames of the
// whole page: only where the page drew and something changed, and exactly as
// the page has it there (translucent pixels are taken, never laid over the
// old ones).
#include "platform/linux/overlay_frame.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace fairwind::linux_shell {
namespace {

constexpr std::uint32_t kClear = 0x00000000;
constexpr std::uint32_t kCard = 0x8c070818;  // a translucent card, premultiplied
constexpr std::uint32_t kText = 0xffffffff;

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

// A frame of `width` x `height` pixels at `scale`, all `fill`, with `boxes`
// (in pixels) of `paint`.
SurfacePtr frame(int width, int height, std::uint32_t fill, const std::vector<Box>& boxes = {},
                 std::uint32_t paint = kText, double scale = 1) {
  SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  cairo_surface_set_device_scale(s.get(), scale, scale);
  cairo_surface_flush(s.get());
  auto* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  const auto put = [&](int x, int y, std::uint32_t pixel) { std::memcpy(data + y * stride + x * 4, &pixel, 4); };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) put(x, y, fill);
  for (const auto& b : boxes)
    for (int y = b.y; y < b.y + b.height; ++y)
      for (int x = b.x; x < b.x + b.width; ++x) put(x, y, paint);
  cairo_surface_mark_dirty(s.get());
  return s;
}

bool same(cairo_surface_t* a, cairo_surface_t* b) {
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  const int height = cairo_image_surface_get_height(a);
  return cairo_image_surface_get_width(a) == cairo_image_surface_get_width(b) &&
         height == cairo_image_surface_get_height(b) &&
         std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
                     static_cast<std::size_t>(cairo_image_surface_get_stride(a)) * height) == 0;
}

std::string text(const cairo_region_t* region) {
  std::string out;
  for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    out += (out.empty() ? "" : " ") + std::to_string(r.width) + "x" + std::to_string(r.height) + "+" +
           std::to_string(r.x) + "+" + std::to_string(r.y);
  }
  return out;
}

RegionPtr region(const std::vector<Box>& boxes) {
  RegionPtr r(cairo_region_create());
  for (const auto& b : boxes) {
    const cairo_rectangle_int_t rect{b.x, b.y, b.width, b.height};
    cairo_region_union_rectangle(r.get(), &rect);
  }
  return r;
}

// A frame of 16 x 12 pixels: a fill and boxes of another paint.
struct Look {
  std::uint32_t fill = kClear;
  std::vector<Box> boxes;
  std::uint32_t paint = kText;
};

SurfacePtr frame(const Look& look) { return frame(16, 12, look.fill, look.boxes, look.paint); }

TEST(OverlayFrame, TakesOnlyWhatChangedWhereThePageDrew) {
  struct Case {
    std::string name;
    std::optional<Look> shown;  // none: nothing shown yet
    Look fresh;
    std::vector<Box> drawn;
    std::string changed;
    Look after;  // what is shown afterwards
  };
  const Look card{kCard, {}, kText};
  const Look card_text{kCard, {{2, 2, 3, 3}}, kText};
  const Look moved_text{kCard, {{2, 6, 3, 3}}, kText};
  const Look far_text{kCard, {{10, 1, 2, 2}}, kText};
  const Look corner_text{kCard, {{14, 10, 2, 2}}, kText};
  const Look card_with_hole{kCard, {{4, 4, 4, 4}}, kClear};
  const Look clear{kClear, {}, kText};
  const std::vector<Case> cases = {
      {"the first frame is taken whole", std::nullopt, card_text, {}, "16x12+0+0", card_text},
      {"a page drawn again as it was changes nothing", card_text, card_text, {{0, 0, 16, 12}}, "", card_text},
      {"text moved: the rows it left and reached", card_text, moved_text, {{0, 0, 8, 12}}, "8x7+0+2", moved_text},
      {"text gone: the card, not the text under it", card_text, card, {{0, 0, 16, 12}}, "16x3+0+2", card},
      {"card gone: full transparency", card, clear, {{4, 4, 4, 4}}, "4x4+4+4", card_with_hole},
      {"where the page did not draw: left", card, far_text, {{0, 6, 16, 6}}, "", card},
      {"areas beyond the frame are left out", card, corner_text, {{12, 8, 40, 40}}, "4x2+12+10", corner_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SurfacePtr shown = c.shown ? frame(*c.shown) : SurfacePtr();
    const SurfacePtr fresh = frame(c.fresh);
    const RegionPtr drawn = region(c.drawn);
    const RegionPtr changed = take_changes(shown, fresh.get(), drawn.get());
    EXPECT_EQ(text(changed.get()), c.changed);
    ASSERT_TRUE(shown);
    const SurfacePtr after = frame(c.after);
    EXPECT_TRUE(same(shown.get(), after.get()));
  }
}

// A frame of another size or scale (the work area or the screen's scale
// changed) replaces what is shown whole; areas are in the page's
// coordinates, which a scaled frame has twice as many pixels for.
TEST(OverlayFrame, AFrameOfAnotherSizeOrScaleIsTakenWhole) {
  SurfacePtr shown = frame(16, 12, kCard);
  const SurfacePtr larger = frame(20, 12, kCard);
  const RegionPtr nothing(cairo_region_create());
  EXPECT_EQ(text(take_changes(shown, larger.get(), nothing.get()).get()), "20x12+0+0");
  EXPECT_TRUE(same(shown.get(), larger.get()));

  const SurfacePtr scaled = frame(40, 24, kCard, {}, kText, 2);
  EXPECT_EQ(text(take_changes(shown, scaled.get(), nothing.get()).get()), "20x12+0+0");
  const SurfacePtr moved = frame(40, 24, kCard, {{10, 10, 2, 2}}, kText, 2);
  const RegionPtr drawn = region({{4, 4, 4, 4}});
  EXPECT_EQ(text(take_changes(shown, moved.get(), drawn.get()).get()), "4x1+4+5");
  EXPECT_TRUE(same(shown.get(), moved.get()));
}

}  // namespace
}  // namespace fairwind::linux_shell
