// What the fuzz targets share: the input as text, and a split of it into a
// few fields for targets that take more than one value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace fairwind::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The first `count - 1` lines, then the rest whole; missing fields are empty.
inline std::vector<std::string_view> fields_of(std::string_view text, std::size_t count) {
  std::vector<std::string_view> fields;
  while (fields.size() + 1 < count) {
    const auto end = text.find('\n');
    fields.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  fields.push_back(text);
  return fields;
}

// A property that does not hold is a finding like a crash.
inline void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace fairwind::fuzz
