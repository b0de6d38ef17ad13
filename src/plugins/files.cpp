#include "plugins/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "json/bounded_parse.hpp"
#include "log/log.hpp"
#include "os/file_descriptor.hpp"
#include "os/small_file.hpp"

namespace fairwind::plugin_files {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "fairwind_desktop::plugins";

// "<what> <file name>: <reason>" for the caller; the log gets the full path.
std::string failure(std::string_view what, const fs::path& file, std::string_view reason) {
  log::warn(kTarget, "{} {}: {}", what, file.string(), reason);
  return std::string(what) + " " + file.filename().string() + ": " + std::string(reason);
}

std::string system_error(std::string_view what, const fs::path& file, int error) {
  return failure(what, file, std::strerror(error));
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::expected<std::optional<std::string>, ReadError> read(const fs::path& file) {
  auto bytes = read_small_file(file, kMaxFileBytes, FinalLink::Refuse);
  if (!bytes)
    return std::unexpected(ReadError{bytes.error().failure == SmallFileFailure::TooLarge,
                                     failure("cannot read", file, bytes.error().reason)});
  return std::move(*bytes);
}

std::expected<JsonObjectFile, std::string> read_json_object(const fs::path& file) {
  using State = JsonObjectFile::State;
  auto bytes = read(file);
  if (!bytes && bytes.error().too_large)
    return JsonObjectFile{State::Corrupt, nlohmann::json::object(),
                          "is larger than " + std::to_string(kMaxFileBytes) + " bytes"};
  if (!bytes) return std::unexpected(bytes.error().text);
  if (!*bytes) return JsonObjectFile{};
  auto object = parse_json_bounded_or_discard(**bytes);
  if (object.is_discarded() || !object.is_object())
    return JsonObjectFile{State::Corrupt, nlohmann::json::object(), "is not a JSON object"};
  return JsonObjectFile{State::Parsed, std::move(object), {}};
}

Status write_atomically(const fs::path& file, std::string_view bytes) {
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  std::error_code error;
  if (!fs::exists(folder, error)) {
    fs::create_directories(folder, error);
    if (error) return std::unexpected(failure("cannot create the folder", folder, error.message()));
    // The program's own folder holds per-user data; a folder that existed
    // before keeps the mode its owner chose.
    ::chmod(folder.c_str(), 0700);
  }
  if (!fs::is_directory(folder, error)) return std::unexpected(failure("cannot use", folder, "not a folder"));
  // The next read would refuse the file and set it aside.
  if (bytes.size() > kMaxFileBytes)
    return std::unexpected(
        failure("cannot write", file, "it would be larger than " + std::to_string(kMaxFileBytes) + " bytes"));

  constexpr std::string_view kTemporarySuffix = ".XXXXXX";
  static_assert(1 + kTemporarySuffix.size() == kTemporaryNameExtra);
  std::string pattern = (folder / ("." + file.filename().string() + std::string(kTemporarySuffix))).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(system_error("cannot write", file, errno));
  const fs::path temporary(name.data());
  const auto fail = [&](std::string text) -> Status {
    ::unlink(temporary.c_str());
    return std::unexpected(std::move(text));
  };
  if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) return fail(system_error("cannot write", file, errno));
  if (fd.close() != 0) return fail(system_error("cannot write", file, errno));
  if (::rename(temporary.c_str(), file.c_str()) != 0) return fail(system_error("cannot replace", file, errno));
  // The rename itself reaches the disk with the folder's entry.
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

std::expected<fs::path, std::string> keep_corrupt_copy(const fs::path& file) {
  constexpr int kAttempts = 1000;
  for (int n = 1; n <= kAttempts; ++n) {
    fs::path copy = file;
    copy += n == 1 ? ".corrupt" : ".corrupt-" + std::to_string(n);
    std::error_code error;
    if (fs::exists(fs::symlink_status(copy, error))) continue;
    // A hard link never replaces an existing name, unlike a rename.
    if (::link(file.c_str(), copy.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(system_error("cannot keep a copy of", file, errno));
    }
    if (::unlink(file.c_str()) != 0) return std::unexpected(system_error("cannot move aside", file, errno));
    return copy;
  }
  return std::unexpected(failure("cannot keep a copy of", file, "too many earlier copies"));
}

Status remove(const fs::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(system_error("cannot remove", file, errno));
  return {};
}

}  // namespace fairwind::plugin_files
