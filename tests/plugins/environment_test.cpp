#include "plugins/environment.hpp"

#include <chrono>
#include <thread>

#include "plugin_fixture.hpp"

namespace fairwind::plugin_test {
namespace {

TEST(EnvironmentTest, DataFolderComesFromAbsolutePathsOnly) {
  const struct {
    const char* xdg;
    const char* home;
    std::optional<fs::path> folder;
  } cases[] = {
      {"/data", "/home/u", fs::path("/data")},
      {nullptr, "/home/u", fs::path("/home/u/.local/share")},
      {"", "/home/u", fs::path("/home/u/.local/share")},
      {"relative", "/home/u", fs::path("/home/u/.local/share")},
      {nullptr, "relative", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(data_home_from(c.xdg, c.home), c.folder) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "");
}

TEST(EnvironmentTest, AnAppImageIsStartedAgainRatherThanTheFileInsideIt) {
  const std::optional<fs::path> inside = fs::path("/tmp/.mount_fairw1/usr/bin/fairwind");
  const struct {
    const char* appimage;
    std::optional<fs::path> file;
  } cases[] = {
      {"/home/u/Apps/Fairwind.AppImage", fs::path("/home/u/Apps/Fairwind.AppImage")},
      {nullptr, inside},
      {"", inside},
      {"Fairwind.AppImage", inside},
  };
  for (const auto& c : cases)
    EXPECT_EQ(program_file_from(c.appimage, inside), c.file) << (c.appimage ? c.appimage : "");
}

TEST(EnvironmentTest, TheRunningProgramIsFoundAndAProgramStartsWithoutArguments) {
  const auto self = running_executable();
  ASSERT_TRUE(self);
  EXPECT_EQ(self->filename(), "fairwind_plugins_tests");

  TempFolder folder;
  const fs::path script = folder.path() / "child.sh";
  const fs::path out = folder.path() / "arguments";
  write_text(script, "#!/bin/sh\necho \"$#\" > \"" + out.string() + ".tmp\" && mv \"" + out.string() + ".tmp\" \"" +
                         out.string() + "\"\n");
  fs::permissions(script, fs::perms::owner_all);
  ASSERT_TRUE(launch_detached(script));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling for the child's file, not a timed wait
  EXPECT_EQ(read_text(out), "0\n");

  const auto missing = launch_detached(folder.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "cannot start " + (folder.path() / "missing").string() + ": No such file or directory");
}

}  // namespace
}  // namespace fairwind::plugin_test
