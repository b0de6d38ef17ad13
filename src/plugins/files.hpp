// File handling shared by the plug-ins that keep state on disk (stores,
// window states, the autostart entry): reads that tell a missing file from an
// unreadable one, writes that never leave a half-written file behind, and a
// kept copy of a file that could not be understood.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fairwind::plugin_files {

using Status = std::expected<void, std::string>;

// The file's bytes, nullopt when it does not exist, or an error text when it
// exists but cannot be read (a folder, no permission, an I/O error).
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read(const std::filesystem::path& file);

// Writes through a temporary file in the same folder, flushed to disk and
// renamed over `file`: a reader sees the old content or the new, never a mix,
// also when the program ends half-way. Creates missing folders (mode 0700).
[[nodiscard]] Status write_atomically(const std::filesystem::path& file, std::string_view bytes);

// Moves a file that could not be parsed aside ("<name>.corrupt", or
// "<name>.corrupt-2" and so on when that exists), so that writing a fresh one
// loses nothing. Answers the new path.
[[nodiscard]] std::expected<std::filesystem::path, std::string> keep_corrupt_copy(const std::filesystem::path& file);

// Removes a file; a file that is not there counts as removed.
[[nodiscard]] Status remove(const std::filesystem::path& file);

}  // namespace fairwind::plugin_files
