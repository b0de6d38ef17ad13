// The process list over a folder laid out like /proc: which processes a
// name search returns, and what it reads of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "os/process_list.hpp"
#include "update/temp_dir.hpp"

namespace fairwind {
namespace {

namespace fs = std::filesystem;

class ProcFolder : public ::testing::Test {
 public:
  // A process folder with a short name (written with its line end, as the
  // kernel does) and, when given, an executable link.
  void add(std::string_view pid, std::optional<std::string> short_name, std::optional<fs::path> exe = {}) {
    const auto folder = root_ / pid;
    fs::create_directories(folder);
    if (short_name) std::ofstream(folder / "comm") << *short_name << "\n";
    if (exe) fs::create_symlink(*exe, folder / "exe");
  }

  std::vector<ProcessInfo> found(std::string_view part) const {
    auto processes = proc_process_list(root_)->with_name_containing(part);
    std::ranges::sort(processes, {}, &ProcessInfo::pid);
    return processes;
  }

  test::TempDir folder_;
  fs::path root_ = folder_.path();
};

TEST_F(ProcFolder, NameSearchReadsShortNamesAndFollowsOnlyCandidates) {
  add("10", "LeagueClientUx", "/games/League/LeagueClientUx");
  add("11", "LeagueClientUxR", "/games/League/LeagueClientUxRender");  // cut at 15 bytes
  add("12", "bash", "/usr/bin/bash");
  add("13", "LeagueClientUx");                                           // another user's: no link
  add("14", "MyGameLauncher1", "/opt/x/MyGameLauncher1LeagueClientUx");  // the text lies past the cut
  add("15", "MyGameLauncher2", "/opt/x/MyGameLauncher2");
  add("17", "LeagueClientUx.", "/usr/bin/wine-preloader");  // a program run by a loader
  add("16", std::nullopt);                                  // ended while the list was read
  add("self", "LeagueClientUx");
  const std::vector<ProcessInfo> expected = {
      {10, "LeagueClientUx", fs::path("/games/League/LeagueClientUx"), "LeagueClientUx", ::geteuid()},
      {11, "LeagueClientUxRender", fs::path("/games/League/LeagueClientUxRender"), "LeagueClientUxR", ::geteuid()},
      {13, "LeagueClientUx", std::nullopt, "LeagueClientUx", ::geteuid()},
      {14, "MyGameLauncher1LeagueClientUx", fs::path("/opt/x/MyGameLauncher1LeagueClientUx"), "MyGameLauncher1",
       ::geteuid()},
      {17, "wine-preloader", fs::path("/usr/bin/wine-preloader"), "LeagueClientUx.", ::geteuid()},
  };

  EXPECT_EQ(found("LeagueClientUx"), expected);
  EXPECT_TRUE(found("nothing").empty());
  // The same as filtering the whole snapshot.
  auto filtered = proc_process_list(root_)->snapshot();
  std::erase_if(filtered, [](const ProcessInfo& p) { return !holds_name(p, "LeagueClientUx"); });
  std::ranges::sort(filtered, {}, &ProcessInfo::pid);
  EXPECT_EQ(filtered, expected);
}

TEST_F(ProcFolder, AMissingFolderListsNothing) {
  EXPECT_TRUE(proc_process_list(root_ / "absent")->with_name_containing("x").empty());
  EXPECT_TRUE(proc_process_list(root_ / "absent")->snapshot().empty());
  EXPECT_FALSE(proc_process_list(root_ / "absent")->is_running(1));
}

TEST_F(ProcFolder, RunningIsReadFromTheStateAfterTheName) {
  const struct {
    std::string pid;
    std::string stat;
    bool running;
  } cases[] = {
      {"20", "20 (sleepy) S 1 20", true}, {"21", "21 (a) b) R 1 21", true}, {"22", "22 (gone) Z 1 22", false},
      {"23", "23 (dead) X 1 23", false},  {"24", "24 (cut", false},
  };
  for (const auto& c : cases) {
    add(c.pid, "x");
    std::ofstream(root_ / c.pid / "stat") << c.stat;
    EXPECT_EQ(proc_process_list(root_)->is_running(static_cast<std::uint32_t>(std::stoul(c.pid))), c.running) << c.stat;
  }
  EXPECT_FALSE(proc_process_list(root_)->is_running(99));
}

}  // namespace
}  // namespace fairwind
