// A file replaced in one step: the bytes go to a temporary file beside it,
// reach the disk, and the temporary file is renamed over the target, so a
// crash leaves either the old file or the new one, never half of one. The
// temporary file is removed when any step fails.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fairwind {

struct AtomicWriteOptions {
  // The temporary file is "." + the target's name + this + six random
  // characters, in the target's folder.
  std::string_view temporary_infix = ".";
  // Applied to the temporary file before the rename; mkstemp's private 0600
  // otherwise.
  std::optional<mode_t> mode;
};

struct AtomicWriteError {
  enum class Step { CreateTemporary, Write, SetMode, Rename };
  Step step = Step::Write;
  int error = 0;  // errno
  // The temporary file (empty when it could not be made).
  std::filesystem::path temporary;
};

[[nodiscard]] std::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                                          std::string_view bytes,
                                                                          const AtomicWriteOptions& options = {});

// Writes all of `bytes`, again after an interrupted call; false with errno set
// on a failure.
[[nodiscard]] bool write_all(int fd, std::string_view bytes);

}  // namespace fairwind
