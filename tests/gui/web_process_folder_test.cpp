// The folder the web processes load the navigation guard from: code that
// another user could change must not run inside the pages' process.
#include "platform/linux/web_process_folder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>

#include "os/private_group.hpp"
#include "permissions/access.hpp"
#include "support/foreign_listener.hpp"

namespace fairwind::linux_shell {
namespace {

namespace fs = std::filesystem;

TEST(WebProcessFolderTest, OnlyAClosedFolderOfOursHoldingTheGuardIsUsed) {
  const fs::path root = fs::temp_directory_path() / ("fairwind-web-process-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const struct {
    const char* what;
    fs::perms folder_mode;
    bool another_group;  // the folder's group is somebody else's
    bool guard;
    fs::perms guard_mode;
    const char* refusal;  // empty: used
  } cases[] = {
      {"closed folder with the guard", fs::perms(0755), false, true, fs::perms(0644), ""},
      {"folder others can write", fs::perms(0777), false, true, fs::perms(0644), "writable by other users"},
      {"folder another group can write", fs::perms(0775), true, true, fs::perms(0644), "writable by other users"},
      {"guard others can write", fs::perms(0755), false, true, fs::perms(0666), "writable by other users"},
      {"no guard", fs::perms(0755), false, false, fs::perms(0644), "No such file"},
  };
  for (const auto& c : cases) {
    // Root can give the folder a group of nobody's; another user only one
    // of theirs, which may be their own private group.
    if (c.another_group && ::geteuid() != 0 && group_is_players_own(::getegid())) continue;
    const fs::path folder = root / "web-process";
    fs::create_directories(folder);
    if (c.another_group && ::geteuid() == 0) {
      ASSERT_EQ(::chown(folder.c_str(), 0, test::kThrowAwayUid), 0);
    }
    if (c.guard) std::ofstream(folder / kNavigationGuardFile) << "module";
    if (c.guard) fs::permissions(folder / kNavigationGuardFile, c.guard_mode);
    fs::permissions(folder, c.folder_mode);
    const auto checked = checked_web_process_folder(folder);
    if (*c.refusal == '\0') {
      ASSERT_TRUE(checked) << c.what << ": " << checked.error();
      EXPECT_EQ(*checked, folder) << c.what;
    } else {
      ASSERT_FALSE(checked) << c.what;
      EXPECT_NE(checked.error().find(c.refusal), std::string::npos) << c.what << ": " << checked.error();
    }
    fs::remove_all(root);
  }
  EXPECT_FALSE(checked_web_process_folder(root / "missing"));
}

// Another user who may change a folder above the guard's (a build folder in
// a shared place) could rename the guard's folder once a check had passed
// and put a module of theirs in its place: no guard is loaded from there.
TEST(WebProcessFolderTest, NoGuardUnderAFolderAnotherUserCanChange) {
  const fs::path root = fs::temp_directory_path() / ("fairwind-web-process-above-" + std::to_string(::getpid()));
  const fs::path shared = root / "shared";
  const fs::path folder = shared / "build" / "web-process";
  const struct {
    const char* what;
    bool needs_root;
    std::function<bool()> arrange;
    const char* refusal;
  } cases[] = {
      {"a folder above open to all", false,
       [&] {
         fs::permissions(shared, fs::perms::all);
         return true;
       },
       "shared is writable by other users"},
      {"a folder above that another user owns", true,
       [&] { return ::chown(shared.c_str(), test::kThrowAwayUid, test::kThrowAwayUid) == 0; },
       "shared belongs to another user"},
  };
  for (const auto& c : cases) {
    if (c.needs_root && ::geteuid() != 0) continue;
    fs::remove_all(root);
    fs::create_directories(folder);
    std::ofstream(folder / kNavigationGuardFile) << "module";
    fs::permissions(folder / kNavigationGuardFile, fs::perms(0644));
    for (const auto& closed : {root, shared, folder.parent_path(), folder}) fs::permissions(closed, fs::perms(0755));
    ASSERT_TRUE(checked_web_process_folder(folder)) << c.what;
    ASSERT_TRUE(c.arrange()) << c.what;
    const auto checked = checked_web_process_folder(folder);
    ASSERT_FALSE(checked) << c.what;
    EXPECT_NE(checked.error().find(c.refusal), std::string::npos) << c.what << ": " << checked.error();
  }
  fs::remove_all(root);
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
}

TEST(WebProcessFolderTest, AProgramOfThisBuildUsesTheBuildsGuard) {
  const auto folder = web_process_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(fs::is_regular_file(*folder / kNavigationGuardFile));
}

// The web processes are handed the few patterns the guard decides by: the
// guard carries no copy of the permission data to parse again.
TEST(WebProcessFolderTest, TheGuardCarriesNoPermissionData) {
  const auto folder = web_process_folder();
  ASSERT_TRUE(folder) << folder.error();
  std::ifstream file(*folder / kNavigationGuardFile, std::ios::binary);
  const std::string module{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(module.empty());
  const std::string_view data = compiled_in_permission_data();
  const auto group = data.find("\ngroup ");
  ASSERT_NE(group, std::string_view::npos);
  EXPECT_EQ(module.find(data.substr(group, 64)), std::string::npos);
}

}  // namespace
}  // namespace fairwind::linux_shell
