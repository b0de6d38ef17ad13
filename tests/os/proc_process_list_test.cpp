// The process list over a folder laid out like /proc: which processes a
// name search returns, what it reads of them, and what it keeps between
// searches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "os/process_list.hpp"
#include "update/temp_dir.hpp"

namespace fairwind {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A stat line as the kernel writes it: the start time is the 22nd field.
std::string stat_line(std::string_view pid, std::string_view name, std::uint64_t start, char state = 'S') {
  return std::string(pid) + " (" + std::string(name) + ") " + state + " 1 1 1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 " +
         std::to_string(start) + " 1000 200\n";
}

class ProcFolder : public ::testing::Test {
 public:
  // A process folder with its stat line and, when given, an executable link.
  void add(std::string_view pid, std::optional<std::string> short_name, std::optional<fs::path> exe = {},
           std::uint64_t start = 500, char state = 'S') {
    const auto folder = root_ / pid;
    fs::create_directories(folder);
    if (short_name) std::ofstream(folder / "stat") << stat_line(pid, *short_name, start, state);
    if (exe) fs::create_symlink(*exe, folder / "exe");
  }
  // The process's short name changed in place, as exec or a program naming
  // itself changes it: same folder, same start.
  void rename(std::string_view pid, std::string_view short_name, std::uint64_t start = 500) {
    std::ofstream(root_ / pid / "stat") << stat_line(pid, short_name, start);
  }
  // Another process took the id: its folder is made anew (the old one goes
  // after the new one exists, so a file system cannot hand back the same
  // inode, as the kernel never does for a new process).
  void replace(std::string_view pid, std::string_view short_name, std::uint64_t start) {
    const auto fresh = root_ / (std::string(pid) + ".new");
    fs::create_directories(fresh);
    std::ofstream(fresh / "stat") << stat_line(pid, short_name, start);
    fs::rename(root_ / pid, root_ / (std::string(pid) + ".old"));
    fs::rename(fresh, root_ / pid);
    fs::remove_all(root_ / (std::string(pid) + ".old"));
  }

  std::vector<ProcessInfo> found(const ProcessList& list, std::string_view part) const {
    auto processes = list.with_name_containing(part);
    std::ranges::sort(processes, {}, &ProcessInfo::pid);
    return processes;
  }
  std::vector<ProcessInfo> found(std::string_view part) const { return found(*proc_process_list(root_), part); }
  static std::vector<std::uint32_t> pids(const std::vector<ProcessInfo>& processes) {
    std::vector<std::uint32_t> out;
    for (const auto& p : processes) out.push_back(p.pid);
    return out;
  }

  test::TempDir folder_;
  fs::path root_ = folder_.path();
};

TEST_F(ProcFolder, NameSearchReadsShortNamesAndFollowsOnlyCandidates) {
  add("10", "LeagueClientUx", "/games/League/LeagueClientUx", 700);
  add("11", "LeagueClientUxR", "/games/League/LeagueClientUxRender");  // cut at 15 bytes
  add("12", "bash", "/usr/bin/bash");
  add("13", "LeagueClientUx");                                           // another user's: no link
  add("14", "MyGameLauncher1", "/opt/x/MyGameLauncher1LeagueClientUx");  // the text lies past the cut
  add("15", "MyGameLauncher2", "/opt/x/MyGameLauncher2");
  add("17", "LeagueClientUx.", "/usr/bin/wine-preloader");                // a program run by a loader
  add("16", std::nullopt);                                                // ended while the list was read
  add("18", "LeagueClientUx", "/games/League/LeagueClientUx", 500, 'Z');  // ended, not yet reaped
  add("self", "LeagueClientUx");
  const auto uid = ::geteuid();
  const std::vector<ProcessInfo> expected = {
      {10, "LeagueClientUx", fs::path("/games/League/LeagueClientUx"), "LeagueClientUx", uid, 700},
      {11, "LeagueClientUxRender", fs::path("/games/League/LeagueClientUxRender"), "LeagueClientUxR", uid, 500},
      {13, "LeagueClientUx", std::nullopt, "LeagueClientUx", uid, 500},
      {14, "MyGameLauncher1LeagueClientUx", fs::path("/opt/x/MyGameLauncher1LeagueClientUx"), "MyGameLauncher1", uid,
       500},
      {17, "wine-preloader", fs::path("/usr/bin/wine-preloader"), "LeagueClientUx.", uid, 500},
  };

  EXPECT_EQ(found("LeagueClientUx"), expected);
  EXPECT_TRUE(found("nothing").empty());
  // The same as filtering the whole snapshot of the running processes.
  auto filtered = proc_process_list(root_)->snapshot();
  std::erase_if(filtered, [&](const ProcessInfo& p) { return !holds_name(p, "LeagueClientUx") || p.pid == 18; });
  std::ranges::sort(filtered, {}, &ProcessInfo::pid);
  EXPECT_EQ(filtered, expected);
}

// The list keeps what it learned of each process and reads only what is new:
// a new process, a process whose id another one took, and a process that may
// still be on its way to its program.
TEST_F(ProcFolder, NameSearchReadsWhatIsNewAndKeepsWhatItLearned) {
  add("20", "bash", "/usr/bin/bash", 100);
  add("21", "sleep", "/usr/bin/sleep", 100);
  add("22", "code", "/usr/bin/code", 100);
  const auto list = proc_process_list(root_);
  EXPECT_TRUE(found(*list, "LeagueClient").empty());

  // Read again once: a process met while between its start and its program
  // (a fork before the exec, a Wine program before it names itself) is
  // followed until two reads agree.
  rename("22", "LeagueClientUx.");
  EXPECT_EQ(pids(found(*list, "LeagueClient")), std::vector<std::uint32_t>{22});

  // Two reads agreed: the process is known and its files are not read again.
  rename("21", "LeagueClientUx");
  EXPECT_EQ(pids(found(*list, "LeagueClient")), std::vector<std::uint32_t>{22});

  // A new process is read, and so is one whose id another process took.
  add("30", "LeagueClient", "/games/LeagueClient", 300);
  replace("20", "LeagueClientUx", 400);
  const auto now = found(*list, "LeagueClient");
  EXPECT_EQ(pids(now), (std::vector<std::uint32_t>{20, 22, 30}));
  EXPECT_EQ(now.front().start_time, 400u);

  // A process that ends leaves the list, and one that takes its id later is
  // read as new.
  fs::remove_all(root_ / "30");
  EXPECT_EQ(pids(found(*list, "LeagueClient")), (std::vector<std::uint32_t>{20, 22}));
  add("30", "bash", "/usr/bin/bash", 900);
  EXPECT_EQ(pids(found(*list, "bash")), std::vector<std::uint32_t>{30});
}

TEST_F(ProcFolder, AMissingFolderListsNothing) {
  EXPECT_TRUE(proc_process_list(root_ / "absent")->with_name_containing("x").empty());
  EXPECT_TRUE(proc_process_list(root_ / "absent")->snapshot().empty());
  EXPECT_FALSE(proc_process_list(root_ / "absent")->is_running(1));
  EXPECT_FALSE(proc_process_list(root_ / "absent")->running_process(1));
  EXPECT_FALSE(proc_process_list(root_ / "absent")->origin_of(1));
}

TEST_F(ProcFolder, RunningIsReadFromTheStateAfterTheName) {
  const struct {
    std::string pid;
    std::string stat;
    bool running;
    std::optional<std::uint64_t> start_time;
  } cases[] = {
      {"20", "20 (sleepy) S 1 20", true, std::nullopt},
      {"21", "21 (a) b) R 1 21", true, std::nullopt},
      {"22", "22 (gone) Z 1 22", false, std::nullopt},
      {"23", "23 (dead) X 1 23", false, std::nullopt},
      {"24", "24 (cut", false, std::nullopt},
      {"25", stat_line("25", "with start", 123456789), true, 123456789},
      {"26", "26 (bad start) S 1 1 1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 x 1000 200", true, std::nullopt},
  };
  for (const auto& c : cases) {
    fs::create_directories(root_ / c.pid);
    std::ofstream(root_ / c.pid / "stat") << c.stat;
    const auto pid = static_cast<std::uint32_t>(std::stoul(c.pid));
    EXPECT_EQ(proc_process_list(root_)->is_running(pid), c.running) << c.stat;
    const auto process = proc_process_list(root_)->running_process(pid);
    ASSERT_EQ(process.has_value(), c.running) << c.stat;
    if (process) {
      EXPECT_EQ(process->start_time, c.start_time) << c.stat;
    }
  }
  EXPECT_FALSE(proc_process_list(root_)->is_running(99));
}

TEST_F(ProcFolder, OriginIsTheWorkingFolderTheProgramAndThePrefix) {
  add("40", "LeagueClientUx.", "/usr/bin/wine64-preloader");
  fs::create_directory_symlink("/games/League", root_ / "40" / "cwd");
  std::ofstream(root_ / "40" / "cmdline", std::ios::binary)
      << "C:\\Riot Games\\LeagueClientUx.exe\0--remoting-auth-token=secret\0"s;
  std::ofstream(root_ / "40" / "environ", std::ios::binary)
      << "HOME=/home/p\0NOT_WINEPREFIX=/x\0WINEPREFIX=/games/prefix\0"s;
  const auto origin = proc_process_list(root_)->origin_of(40);
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->working_folder, fs::path("/games/League"));
  EXPECT_EQ(origin->program, "C:\\Riot Games\\LeagueClientUx.exe");
  EXPECT_EQ(origin->wine_prefix, "/games/prefix");
  EXPECT_EQ(origin->home, "/home/p");

  // Another user's process: its folder and environment are closed to us.
  add("41", "LeagueClientUx.");
  std::ofstream(root_ / "41" / "cmdline", std::ios::binary) << "LeagueClientUx.exe\0"s;
  const auto closed = proc_process_list(root_)->origin_of(41);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->working_folder, std::nullopt);
  EXPECT_EQ(closed->program, "LeagueClientUx.exe");
  EXPECT_EQ(closed->wine_prefix, std::nullopt);
}

}  // namespace
}  // namespace fairwind
