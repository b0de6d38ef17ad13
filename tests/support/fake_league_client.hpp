// A League client for tests: the local HTTPS interface (Basic authorisation
// of "riot:" and a fresh password, scripted answers, every request recorded)
// and, once launched, a real process named "LeagueClientUx" (a copy of
// /bin/sleep) with its lockfile, so that discovery finds it through /proc.
// The process is ended and its folder removed when the fake goes away.
//
// Only suites that run one test at a time (*_e2e) may launch the process:
// another test's discovery would find it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "os/process_list.hpp"
#include "state/records.hpp"
#include "support/scripted_https_server.hpp"

namespace fairwind::test {

enum class LockfilePlace {
  BesideExecutable,  // the installed client's layout
  ParentFolder,      // one level above the executable's folder
  Nowhere,
};

// How a client process was started: the first word of its command line
// (under Wine, the Windows program's path), the folder it runs in and the
// Wine prefix its environment names.
struct WineStart {
  std::string program = "LeagueClientUx";
  std::optional<std::filesystem::path> working_folder;
  std::optional<std::string> wine_prefix;
};

class FakeLeagueClient {
 public:
  FakeLeagueClient();
  explicit FakeLeagueClient(std::string password);
  ~FakeLeagueClient();
  FakeLeagueClient(const FakeLeagueClient&) = delete;
  FakeLeagueClient& operator=(const FakeLeagueClient&) = delete;

  ScriptedHttpsServer& server() { return server_; }
  std::uint16_t port() const { return server_.port(); }
  const std::string& password() const { return password_; }

  void answer(std::string method, std::string path, ScriptedAnswer answer) {
    server_.answer(std::move(method), std::move(path), std::move(answer));
  }
  std::vector<RecordedRequest> requests() const { return server_.requests(); }

  // Answers the game-flow phase the way the client does: the name as a JSON
  // string, such as "InProgress" with its quotes.
  void set_phase(std::string_view name);

  // Credentials for a connector that skips discovery, as the lockfile holds
  // them. Without a launched process the id is this test program's own,
  // which runs; a client launched like Wine's has its Windows id.
  LcuCredentials credentials() const;

  // Starts the process and writes the lockfile. Call from the test's main
  // thread: the process ends with the thread that started it.
  void launch(LockfilePlace place = LockfilePlace::BesideExecutable);
  // Starts a process as a client under Wine looks on Linux: named
  // "LeagueClientUx." by the kernel, its executable another program, and a
  // lockfile at `lockfile` holding `windows_pid`, no process of this system.
  void launch_like_wine(const std::filesystem::path& lockfile, std::uint32_t windows_pid, WineStart start);
  void launch_like_wine(const std::filesystem::path& lockfile, std::uint32_t windows_pid) {
    launch_like_wine(lockfile, windows_pid, WineStart{});
  }
  // Ends the process as a crash would: the lockfile stays.
  void end_process();
  bool launched() const { return pid_ > 0; }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

  // <temporary folder>/League of Legends/LeagueClientUx
  std::filesystem::path executable() const;
  std::filesystem::path install_folder() const;
  std::filesystem::path folder() const { return folder_; }

  // "LeagueClient:<pid>:<port>:<password>:https"
  std::string lockfile_line() const;
  void write_lockfile(const std::filesystem::path& path) const;

 private:
  std::string password_;
  ScriptedHttpsServer server_;
  void start_process(const std::filesystem::path& path, const std::function<bool(pid_t)>& started,
                     const WineStart& start);

  std::filesystem::path folder_;
  int pid_ = 0;
  std::optional<std::uint32_t> lockfile_pid_;
};

// The system's process list narrowed to the processes this test program
// started, so that a client launched by a test elsewhere on the machine is
// never found. Whether a process runs is asked of the whole system.
std::shared_ptr<const ProcessList> processes_started_by_this_program();

}  // namespace fairwind::test
