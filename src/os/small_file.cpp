/*
 * Reads a whole small file into a string, opening it without blocking and then checking the open
 * descriptor: it must be a regular file, owned by the effective user or root, and within the byte
 * bound. A missing file gives an empty optional; each other failure gives a SmallFileError naming
 * its kind.
 */
#include "os/small_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/errno_text.hpp"
#include "os/file_descriptor.hpp"

namespace fairwind {
namespace {

SmallFileError unreadable(int error) { return {SmallFileFailure::Unreadable, errno_text(error)}; }

SmallFileError too_large(std::size_t max_bytes) {
  return {SmallFileFailure::TooLarge, "larger than " + std::to_string(max_bytes) + " bytes"};
}

}  // namespace

std::expected<std::optional<std::string>, SmallFileError> read_small_file(const std::filesystem::path& file,
                                                                          std::size_t max_bytes, FinalLink link) {
  // O_NONBLOCK only matters for what is not a regular file, which is refused
  // below before any read.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  // With O_NOFOLLOW a link as the path's last part makes open fail with ELOOP, which is then
  // reported as NotARegularFile.
  if (link == FinalLink::Refuse) flags |= O_NOFOLLOW;
  FileDescriptor fd(::open(file.c_str(), flags));
  if (fd.get() < 0) {
    // ENOENT, a missing file or folder on the path, is the one open failure that is not an error.
    if (errno == ENOENT) return std::optional<std::string>{};
    if (errno == ELOOP && link == FinalLink::Refuse)
      return std::unexpected(
          SmallFileError{SmallFileFailure::NotARegularFile, "a symbolic link, which is not followed"});
    return std::unexpected(unreadable(errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(unreadable(errno));
  if (!S_ISREG(info.st_mode))
    return std::unexpected(SmallFileError{SmallFileFailure::NotARegularFile, "not a regular file"});
  // The owner is compared with the effective user id, and a file owned by root also passes.
  if (info.st_uid != ::geteuid() && info.st_uid != 0)
    return std::unexpected(SmallFileError{SmallFileFailure::AnotherUsers, "made by another user"});
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > max_bytes)
    return std::unexpected(too_large(max_bytes));

  // The size may change while the file is read: the bound holds for what is
  // read, not for what fstat said.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(unreadable(errno));
    }
    if (n == 0) break;
    // Checked before appending: with max_bytes 10, reads of 8 then 4 bytes reach 12 > 10 and
    // return TooLarge, so a file grown after fstat is never held past the bound.
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) return std::unexpected(too_large(max_bytes));
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace fairwind
