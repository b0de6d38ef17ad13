// A picture referred to in place: pixels are constant data of the program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fairwind {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const std::uint8_t* pixels = nullptr;  // width * height * 4 bytes, RGBA rows
  std::size_t size = 0;
};

}  // namespace fairwind
