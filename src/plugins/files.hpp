// File handling shared by the plug-ins that keep state on disk (stores,
// window states, the autostart entry): reads that tell a missing file from an
// unreadable one, writes that never leave a half-written file behind, and a
// kept copy of a file that could not be understood.
//
// Error texts reach pages, so they name a file by its own name alone: a full
// path would show remote pages the user's home folder and login name. Each
// failure is also logged, with the full path.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "os/status.hpp"

namespace fairwind::plugin_files {

// Far beyond what a page keeps in a store or the program in its window
// states; a larger file is not read into memory (nor written), and counts as
// one that could not be understood.
inline constexpr std::size_t kMaxFileBytes = std::size_t{4} << 20;

struct ReadError {
  bool too_large = false;
  std::string text;
};

// The file's bytes, nullopt when it does not exist, or an error when it
// exists but cannot be read (a folder, a FIFO, a symbolic link, no
// permission, an I/O error) or is larger than kMaxFileBytes.
[[nodiscard]] std::expected<std::optional<std::string>, ReadError> read(const std::filesystem::path& file);

// A file that holds one JSON object, as stores and window states do.
struct JsonObjectFile {
  enum class State { Missing, Parsed, Corrupt };
  State state = State::Missing;
  nlohmann::json object = nlohmann::json::object();
  // Why a corrupt file is not used: "is not a JSON object", "is larger than ...".
  std::string fault;
};

// Reads such a file; a file that is not one JSON object, or is too large,
// comes back as corrupt. The error is read's.
[[nodiscard]] std::expected<JsonObjectFile, std::string> read_json_object(const std::filesystem::path& file);

// The longest file name that write_atomically can write: its temporary file,
// "." + name + ".XXXXXX", must still fit the file-name limit of 255 bytes.
inline constexpr std::size_t kTemporaryNameExtra = 8;
inline constexpr std::size_t kMaxWritableNameLength = 255 - kTemporaryNameExtra;

// Writes through a temporary file in the same folder, flushed to disk and
// renamed over `file`: a reader sees the old content or the new, never a mix,
// also when the program ends half-way. Creates missing folders (mode 0700).
// Refuses more than kMaxFileBytes, which the next read would refuse.
[[nodiscard]] Status write_atomically(const std::filesystem::path& file, std::string_view bytes);

// Moves a file that could not be parsed aside ("<name>.corrupt", or
// "<name>.corrupt-2" and so on when that exists), so that writing a fresh one
// loses nothing. Answers the new path.
[[nodiscard]] std::expected<std::filesystem::path, std::string> keep_corrupt_copy(const std::filesystem::path& file);

// Removes a file; a file that is not there counts as removed.
[[nodiscard]] Status remove(const std::filesystem::path& file);

}  // namespace fairwind::plugin_files
