// Reading a small file that something outside the program may have put in
// place: a settings file, a store, the League client's lockfile. The file is
// opened without waiting (a FIFO or a device would block the reader, on the
// GTK main thread or under a lock), its type is checked on the open
// descriptor rather than by path (which a swap between check and open would
// fool), no more than a stated bound is read into memory, and a file another
// user made is not read at all: only the player's own files and root's count.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace fairwind {

enum class FinalLink {
  Follow,
  // A symbolic link in place of the file is refused, not followed.
  Refuse,
};

enum class SmallFileFailure { Unreadable, NotARegularFile, TooLarge, AnotherUsers };

struct SmallFileError {
  SmallFileFailure failure = SmallFileFailure::Unreadable;
  // What went wrong, without the path: "Permission denied", "not a regular
  // file", "larger than 4194304 bytes", "made by another user".
  std::string reason;
};

// The file's bytes; nullopt when nothing is at the path.
[[nodiscard]] std::expected<std::optional<std::string>, SmallFileError> read_small_file(
    const std::filesystem::path& file, std::size_t max_bytes, FinalLink link);

}  // namespace fairwind
