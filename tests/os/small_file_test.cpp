// Files the program reads as its own (stores, results, settings, the
// client's lockfile) are read only when the player or root made them.
#include "os/small_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/foreign_listener.hpp"
#include "update/temp_dir.hpp"

namespace fairwind {
namespace {

namespace fs = std::filesystem;

TEST(SmallFiles, AFileAnotherUserMadeIsNotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  test::TempDir root;
  const fs::path file = root.path() / "auth.json";
  std::ofstream(file) << R"({"token":"planted"})";
  for (const bool theirs : {false, true}) {
    ASSERT_EQ(::chown(file.c_str(), theirs ? test::kThrowAwayUid : 0, theirs ? test::kThrowAwayUid : 0), 0);
    for (const auto link : {FinalLink::Follow, FinalLink::Refuse}) {
      const auto read = read_small_file(file, 1024, link);
      if (!theirs) {
        ASSERT_TRUE(read) << read.error().reason;
        EXPECT_EQ(read->value_or(""), R"({"token":"planted"})");
        continue;
      }
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().failure, SmallFileFailure::AnotherUsers);
      EXPECT_EQ(read.error().reason, "made by another user");
    }
  }
  // Followed through a link of ours, the file is still theirs.
  fs::create_symlink(file, root.path() / "linked.json");
  const auto linked = read_small_file(root.path() / "linked.json", 1024, FinalLink::Follow);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().failure, SmallFileFailure::AnotherUsers);
}

}  // namespace
}  // namespace fairwind
