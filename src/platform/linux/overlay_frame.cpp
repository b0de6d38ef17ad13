/*
 * Keeps a stored copy of a page image in step with each new frame, and reports in page coordinates
 * what changed. take_changes replaces the copy outright when it is missing or differs from the
 * frame in format, size or device scale. Otherwise, inside each drawn rectangle, it compares the
 * two row by row and copies only the rows that differ. The helpers convert between page
 * coordinates and device pixels using the surfaces' device scale. The returned region is what the
 * caller must draw again.
 */
#include "platform/linux/overlay_frame.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace fairwind::linux_shell {
namespace {

struct Scale {
  double x = 1;
  double y = 1;
};

Scale scale_of(cairo_surface_t* surface) {
  Scale s;
  cairo_surface_get_device_scale(surface, &s.x, &s.y);
  return s;
}

// Only frames of one kind are compared byte for byte.
bool alike(cairo_surface_t* a, cairo_surface_t* b) {
  const Scale sa = scale_of(a);
  const Scale sb = scale_of(b);
  return cairo_image_surface_get_format(a) == CAIRO_FORMAT_ARGB32 &&
         cairo_image_surface_get_format(b) == CAIRO_FORMAT_ARGB32 &&
         cairo_image_surface_get_width(a) == cairo_image_surface_get_width(b) &&
         cairo_image_surface_get_height(a) == cairo_image_surface_get_height(b) && sa.x == sb.x && sa.y == sb.y;
}

// An image of our own with the pixels of `fresh`, whose memory the engine
// may hand out for a moment only.
SurfacePtr copy_of(cairo_surface_t* fresh) {
  // The copy is ARGB32 at the frame's pixel size and takes its device scale, so the next frame of
  // the same size passes alike() against it.
  SurfacePtr copy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(fresh),
                                             cairo_image_surface_get_height(fresh)));
  const Scale scale = scale_of(fresh);
  cairo_surface_set_device_scale(copy.get(), scale.x, scale.y);
  const CairoPtr cr(cairo_create(copy.get()));
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr.get(), fresh, 0, 0);
  cairo_paint(cr.get());
  return copy;
}

// The whole of a frame, in the page's coordinates.
cairo_rectangle_int_t whole(cairo_surface_t* frame) {
  const Scale scale = scale_of(frame);
  // Pixel size divided by device scale, rounded up so a partial edge pixel counts: 1001 pixels at
  // scale 2 gives 501.
  return {0, 0, static_cast<int>(std::ceil(cairo_image_surface_get_width(frame) / scale.x)),
          static_cast<int>(std::ceil(cairo_image_surface_get_height(frame) / scale.y))};
}

}  // namespace

RegionPtr take_changes(SurfacePtr& shown, cairo_surface_t* fresh, const cairo_region_t* drawn) {
  if (!shown || !alike(shown.get(), fresh)) {
    shown = copy_of(fresh);
    const cairo_rectangle_int_t all = whole(shown.get());
    return RegionPtr(cairo_region_create_rectangle(&all));
  }
  RegionPtr changed(cairo_region_create());
  // Pending drawing is flushed before the raw pixel data is read, and mark_dirty at the end tells
  // cairo that the copy was written directly.
  cairo_surface_flush(fresh);
  cairo_surface_flush(shown.get());
  const unsigned char* from = cairo_image_surface_get_data(fresh);
  unsigned char* to = cairo_image_surface_get_data(shown.get());
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(fresh));
  const int width = cairo_image_surface_get_width(fresh);
  const int height = cairo_image_surface_get_height(fresh);
  const Scale scale = scale_of(fresh);
  for (int i = 0; i < cairo_region_num_rectangles(drawn); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(drawn, i, &r);
    // The rectangle's pixels, within the frame.
    const int x0 = std::clamp(static_cast<int>(std::floor(r.x * scale.x)), 0, width);
    const int x1 = std::clamp(static_cast<int>(std::ceil((r.x + r.width) * scale.x)), 0, width);
    const int y0 = std::clamp(static_cast<int>(std::floor(r.y * scale.y)), 0, height);
    const int y1 = std::clamp(static_cast<int>(std::ceil((r.y + r.height) * scale.y)), 0, height);
    if (x1 <= x0 || y1 <= y0) continue;
    // An ARGB32 pixel takes four bytes, and the same column span is used on every row of this
    // rectangle.
    const std::size_t offset = static_cast<std::size_t>(x0) * 4;
    const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 4;
    const auto at = [&](int y) { return static_cast<std::size_t>(y) * stride + offset; };
    // Unchanged rows are trimmed from the top, then from the bottom, and only the rows between
    // them are copied and reported.
    int first = y0;
    while (first < y1 && std::memcmp(from + at(first), to + at(first), bytes) == 0) ++first;
    if (first == y1) continue;
    // This scan needs no lower bound: row `first` differs, so it stops there at the latest.
    int last = y1 - 1;
    while (std::memcmp(from + at(last), to + at(last), bytes) == 0) --last;
    for (int y = first; y <= last; ++y) std::memcpy(to + at(y), from + at(y), bytes);
    // The rows that changed, in the page's coordinates.
    const int top = std::max(r.y, static_cast<int>(std::floor(first / scale.y)));
    // With scale 2 and r = {10,5,3,4}, device rows 10 to 17 are checked. If only rows 12 and 13
    // differ, top = max(5,6) = 6 and bottom = min(9,7) = 7, giving {10,6,3,1}.
    const int bottom = std::min(r.y + r.height, static_cast<int>(std::ceil((last + 1) / scale.y)));
    const cairo_rectangle_int_t rows{r.x, top, r.width, bottom - top};
    cairo_region_union_rectangle(changed.get(), &rows);
  }
  cairo_surface_mark_dirty(shown.get());
  const cairo_rectangle_int_t all = whole(shown.get());
  // Reported rectangles keep the drawn rectangle's x and width, which may reach past the frame, so
  // they are clipped to it here.
  cairo_region_intersect_rectangle(changed.get(), &all);
  return changed;
}

}  // namespace fairwind::linux_shell
