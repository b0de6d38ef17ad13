/*
 * Checks write_file_atomically in a scratch folder: a success replaces the content and applies the
 * requested mode, and a failure reports the failing step and errno and leaves no temporary file
 * behind.
 */
#include "os/atomic_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "update/temp_dir.hpp"

namespace fairwind {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicWrite, ReplacesTheFileWithTheModeAskedFor) {
  test::TempDir dir;
  std::ofstream(dir / "program") << "old";
  ASSERT_TRUE(write_file_atomically(dir / "program", "new bytes", {.temporary_infix = ".update-", .mode = 0755}));
  EXPECT_EQ(contents(dir / "program"), "new bytes");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "program").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // A single entry shows no .update- temporary remained beside the target.
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicWrite, FailuresNameTheStepAndLeaveNoTemporaryFile) {
  test::TempDir dir;
  // A missing parent folder fails at the first step with ENOENT.
  const auto missing = write_file_atomically(dir / "absent" / "file", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().step, AtomicWriteError::Step::CreateTemporary);
  EXPECT_EQ(missing.error().error, ENOENT);

  // A non-empty folder cannot be renamed over.
  fs::create_directories(dir / "taken" / "inside");
  const auto taken = write_file_atomically(dir / "taken", "x");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().step, AtomicWriteError::Step::Rename);
  // The error still reports the temporary's path; its absence, and "taken" being the only entry,
  // show it was removed after the failed rename.
  EXPECT_FALSE(fs::exists(taken.error().temporary));
  EXPECT_EQ(entries(dir.path()), 1u);
}

}  // namespace
}  // namespace fairwind
