#include "plugins/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace fairwind::plugin_files {
namespace {

namespace fs = std::filesystem;

std::string system_error(std::string_view what, const fs::path& file, int error) {
  return std::string(what) + " " + file.string() + ": " + std::strerror(error);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result: a failed close can be a lost write.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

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

std::expected<std::optional<std::string>, std::string> read(const fs::path& file) {
  Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(system_error("cannot open", file, errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(system_error("cannot read", file, errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected("cannot read " + file.string() + ": not a regular file");
  std::string bytes;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error("cannot read", file, errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(bytes));
}

Status write_atomically(const fs::path& file, std::string_view bytes) {
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  std::error_code error;
  if (!fs::exists(folder, error)) {
    fs::create_directories(folder, error);
    if (error) return std::unexpected("cannot create the folder " + folder.string() + ": " + error.message());
    // The program's own folder holds per-user data; a folder that existed
    // before keeps the mode its owner chose.
    ::chmod(folder.c_str(), 0700);
  }
  if (!fs::is_directory(folder, error)) return std::unexpected("cannot use " + folder.string() + ": not a folder");

  std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  Descriptor fd(::mkostemp(name.data(), O_CLOEXEC));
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
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
  return std::unexpected("cannot keep a copy of " + file.string() + ": too many earlier copies");
}

Status remove(const fs::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(system_error("cannot remove", file, errno));
  return {};
}

}  // namespace fairwind::plugin_files
