// What the fuzz targets share: the input as text, and a split of it into a
// few fields for targets that take more than one value.
#pragma once

#include <unistd.h>
#include <cstddef>
#include <cstdint>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.hpp"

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

// Log records would only slow the run down; errors that matter end it.
inline void silence_log() {
  static const bool silenced = [] {
    log::set_sink([](log::Level, std::string_view, std::string_view) {});
    return true;
  }();
  (void)silenced;
}

// A folder of its own for a target's files, made once per run and emptied
// before each input, so that no input finds what an earlier one left.
inline const std::filesystem::path& empty_scratch_folder(std::string_view target) {
  namespace fs = std::filesystem;
  static const fs::path folder = [&] {
    std::string pattern = (fs::temp_directory_path() / ("fairwind-fuzz-" + std::string(target) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) fs::remove_all(entry.path(), ignored);
  return folder;
}

}  // namespace fairwind::fuzz
