// The see-through overlay's own copy of what its page shows, brought up to
// date from a new frame of the whole page only where the page drew.
#pragma once

#include <cairo.h>

#include "platform/linux/gobject.hpp"

namespace fairwind::linux_shell {

// Copies into `shown` those parts of `fresh` (a frame of the whole page, an
// image) that lie in `drawn` (where the page drew since the last frame, in
// the page's coordinates) and differ from it, and returns them: what the
// window must draw anew. A missing `shown`, or one of another size or scale,
// becomes a copy of the whole of `fresh`, all of which is then new.
RegionPtr take_changes(SurfacePtr& shown, cairo_surface_t* fresh, const cairo_region_t* drawn);

}  // namespace fairwind::linux_shell
