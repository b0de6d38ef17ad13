/*
 * Replaces a file through a temporary file and a rename. write_all pushes the bytes through
 * repeated write calls. write_file_atomically makes a unique temporary name with mkostemp, then
 * writes, sets the mode if asked, syncs, closes, renames, and finally syncs the folder. Each
 * failure after the temporary file exists goes through one lambda that saves errno before unlink
 * can change it.
 */
#include "os/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "os/file_descriptor.hpp"

namespace fairwind {

namespace fs = std::filesystem;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write sends fewer bytes than asked, so dropping them from the front makes the next
    // call send only the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::expected<void, AtomicWriteError> write_file_atomically(const fs::path& target, std::string_view bytes,
                                                            const AtomicWriteOptions& options) {
  using Step = AtomicWriteError::Step;
  // A bare name such as "save.dat" has an empty parent, and "." keeps the temporary file and the
  // folder sync in the working folder.
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string pattern =
      (folder / ("." + target.filename().string() + std::string(options.temporary_infix) + "XXXXXX")).string();
  // mkostemp rewrites the six X characters in place, so it needs a writable, zero-ended buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(AtomicWriteError{Step::CreateTemporary, errno, {}});
  const fs::path temporary(name.data());
  const auto fail = [&](Step step) -> std::expected<void, AtomicWriteError> {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(AtomicWriteError{step, error, temporary});
  };
  if (!write_all(fd.get(), bytes)) return fail(Step::Write);
  if (options.mode && ::fchmod(fd.get(), *options.mode) != 0) return fail(Step::SetMode);
  // The descriptor is -1 after close, so its destructor closes nothing twice.
  if (::fsync(fd.get()) != 0 || fd.close() != 0) return fail(Step::Write);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(Step::Rename);
  // The rename itself reaches the disk with the folder's entry; the file is
  // in place either way.
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

}  // namespace fairwind
