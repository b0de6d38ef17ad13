/*
 * Implements the plug-ins' shared file handling. read caps a file's size and refuses a final
 * symbolic link, and read_json_object builds on it to sort a file into missing, parsed or corrupt.
 * write_atomically makes the folder, then hands the bytes to write_file_atomically.
 * keep_corrupt_copy moves a bad file to a free name so that a later write loses nothing. Every
 * error text goes through failure, which logs the full path and gives the caller the file's name
 * alone.
 */
#include "plugins/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "json/bounded_parse.hpp"
#include "log/log.hpp"
#include "os/atomic_write.hpp"
#include "os/errno_text.hpp"
#include "os/small_file.hpp"

namespace fairwind::plugin_files {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "fairwind_desktop::plugins";

// "<what> <file name>: <reason>" for the caller; the log gets the full path.
std::string failure(std::string_view what, const fs::path& file, std::string_view reason) {
  log::warn(kTarget, "{} {}: {}", what, file.string(), reason);
  // Example: "cannot read", "/home/p/.config/x/store.json" and "no permission" log the full path
  // but answer "cannot read store.json: no permission".
  return std::string(what) + " " + file.filename().string() + ": " + std::string(reason);
}

std::string system_error(std::string_view what, const fs::path& file, int error) {
  return failure(what, file, errno_text(error));
}

}  // namespace

std::expected<std::optional<std::string>, ReadError> read(const fs::path& file) {
  // A file that does not exist comes back as a value holding nullopt, not as an error.
  auto bytes = read_small_file(file, kMaxFileBytes, FinalLink::Refuse);
  if (!bytes)
    return std::unexpected(ReadError{bytes.error().failure == SmallFileFailure::TooLarge,
                                     failure("cannot read", file, bytes.error().reason)});
  return std::move(*bytes);
}

std::expected<JsonObjectFile, std::string> read_json_object(const fs::path& file) {
  using State = JsonObjectFile::State;
  auto bytes = read(file);
  // An oversized file counts as corrupt rather than as an error, so callers set it aside like
  // unparsable content; every other read error becomes plain text.
  if (!bytes && bytes.error().too_large)
    return JsonObjectFile{State::Corrupt, nlohmann::json::object(),
                          "is larger than " + std::to_string(kMaxFileBytes) + " bytes"};
  if (!bytes) return std::unexpected(bytes.error().text);
  // Missing file: the default JsonObjectFile, state Missing with an empty object.
  if (!*bytes) return JsonObjectFile{};
  auto object = parse_json_bounded_or_discard(**bytes);
  // Unparsable text and JSON that is not an object, such as "[]" or "42", are both corrupt; the
  // object is an empty one, so nothing partial reaches the caller.
  if (object.is_discarded() || !object.is_object())
    return JsonObjectFile{State::Corrupt, nlohmann::json::object(), "is not a JSON object"};
  return JsonObjectFile{State::Parsed, std::move(object), {}};
}

Status write_atomically(const fs::path& file, std::string_view bytes) {
  // A bare name such as "store.json" has no parent part, so it is written in the current folder.
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  std::error_code error;
  if (!fs::exists(folder, error)) {
    // create_directories also makes missing parents, but the chmod below applies to the last
    // folder only; its result is not checked.
    fs::create_directories(folder, error);
    if (error) return std::unexpected(failure("cannot create the folder", folder, error.message()));
    // The program's own folder holds per-user data; a folder that existed
    // before keeps the mode its owner chose.
    ::chmod(folder.c_str(), 0700);
  }
  // Catches a path that exists but is a file, or a folder made but not usable.
  if (!fs::is_directory(folder, error)) return std::unexpected(failure("cannot use", folder, "not a folder"));
  // The next read would refuse the file and set it aside.
  if (bytes.size() > kMaxFileBytes)
    return std::unexpected(
        failure("cannot write", file, "it would be larger than " + std::to_string(kMaxFileBytes) + " bytes"));

  // "." + name + "." + six random characters.
  static_assert(1 + std::string_view(".XXXXXX").size() == kTemporaryNameExtra);
  auto written = write_file_atomically(file, bytes);
  if (!written) {
    // The failed step chooses the verb: a failed rename says "cannot replace", any earlier step
    // says "cannot write".
    const bool renaming = written.error().step == AtomicWriteError::Step::Rename;
    return std::unexpected(system_error(renaming ? "cannot replace" : "cannot write", file, written.error().error));
  }
  return {};
}

std::expected<fs::path, std::string> keep_corrupt_copy(const fs::path& file) {
  // Names tried in order: ".corrupt", ".corrupt-2" and so on up to ".corrupt-1000".
  constexpr int kAttempts = 1000;
  for (int n = 1; n <= kAttempts; ++n) {
    fs::path copy = file;
    copy += n == 1 ? ".corrupt" : ".corrupt-" + std::to_string(n);
    std::error_code error;
    // symlink_status treats a dangling symbolic link as a taken name; a name taken between this
    // check and link() is still caught by EEXIST.
    if (fs::exists(fs::symlink_status(copy, error))) continue;
    // A hard link never replaces an existing name, unlike a rename.
    if (::link(file.c_str(), copy.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(system_error("cannot keep a copy of", file, errno));
    }
    // If the unlink fails, the file keeps both names and the error is answered.
    if (::unlink(file.c_str()) != 0) return std::unexpected(system_error("cannot move aside", file, errno));
    return copy;
  }
  return std::unexpected(failure("cannot keep a copy of", file, "too many earlier copies"));
}

Status remove(const fs::path& file) {
  // ENOENT counts as success, so removing an absent file twice answers success both times.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(system_error("cannot remove", file, errno));
  return {};
}

}  // namespace fairwind::plugin_files
