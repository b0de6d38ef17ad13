// PNG and JPEG files decoded with GdkPixbuf into RGBA pixels, within the
// image group's bounds. Needs no display; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "builtins/image.hpp"

namespace fairwind::images {

// The picture of a PNG or JPEG file, or why it cannot be had: another format,
// a damaged or cut-off file, a size beyond the bounds, or a decode whose peak
// `admit` refuses; those two are refused from the file's header, before any
// pixel memory is taken. The picture answered is the decoder's own, not a copy.
[[nodiscard]] std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes,
                                                             const Admit& admit = {});

}  // namespace fairwind::images
