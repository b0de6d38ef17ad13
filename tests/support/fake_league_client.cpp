#include "support/fake_league_client.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

namespace fairwind::test {

namespace fs = std::filesystem;

namespace {

// Aborts rather than throwing, so a setup failure is reported on stderr and stops the test program
// at once.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "fake League client: %s\n", what.c_str());
  std::abort();
}

fs::path make_temp_folder() {
  std::string pattern = (fs::temp_directory_path() / "fairwind-lcu-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern then names the folder it created.
  if (::mkdtemp(pattern.data()) == nullptr) die("cannot create a temporary folder");
  return pattern;
}

// Reads the parent id from /proc/<pid>/stat; a process that has gone leaves the read empty, with
// no ')' and so no value.
std::optional<pid_t> parent_of(std::uint32_t pid) {
  std::ifstream in(fs::path("/proc") / std::to_string(pid) / "stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // "pid (name) state ppid ...", where the name may hold blanks and ")".
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  char state = 0;
  int parent = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) return std::nullopt;
  return parent;
}

class StartedByThisProgram final : public ProcessList {
 public:
  std::vector<ProcessInfo> snapshot() const override {
    std::vector<ProcessInfo> mine;
    for (auto& process : system_process_list()->snapshot()) {
      // A process whose parent cannot be read gives no value, compares unequal and is left out.
      if (parent_of(process.pid) == ::getpid()) mine.push_back(std::move(process));
    }
    return mine;
  }
  bool is_running(std::uint32_t pid) const override { return system_process_list()->is_running(pid); }
  std::optional<ProcessOrigin> origin_of(std::uint32_t pid) const override {
    return system_process_list()->origin_of(pid);
  }
};

}  // namespace

std::shared_ptr<const ProcessList> processes_started_by_this_program() {
  return std::make_shared<const StartedByThisProgram>();
}

namespace {

// A password in the client's style: 22 characters of the URL-safe Base64
// alphabet.
std::string random_password() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::random_device device;
  std::string password(22, '\0');
  // Each of the 22 characters is one draw from random_device, taken modulo the alphabet's 64
  // symbols.
  for (auto& c : password) c = kAlphabet[device() % kAlphabet.size()];
  return password;
}

}  // namespace

FakeLeagueClient::FakeLeagueClient() : FakeLeagueClient(random_password()) {}

// password_ is declared before server_, so it is initialised first and can be handed to the
// server.
FakeLeagueClient::FakeLeagueClient(std::string password)
    : password_(std::move(password)), server_(password_), folder_(make_temp_folder()) {}

FakeLeagueClient::~FakeLeagueClient() {
  end_process();
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

void FakeLeagueClient::set_phase(std::string_view name) {
  answer("GET", "/lol-gameflow/v1/gameflow-phase", ScriptedAnswer::json("\"" + std::string(name) + "\""));
}

LcuCredentials FakeLeagueClient::credentials() const {
  // An id set by a Wine-style launch comes first; otherwise it is the launched child's id, or this
  // program's own id when nothing is running.
  const auto pid = lockfile_pid_ ? *lockfile_pid_ : static_cast<std::uint32_t>(pid_ > 0 ? pid_ : ::getpid());
  return LcuCredentials{Secret(password_), pid, port()};
}

fs::path FakeLeagueClient::install_folder() const { return folder_ / "League of Legends"; }

fs::path FakeLeagueClient::executable() const { return install_folder() / "LeagueClientUx"; }

std::string FakeLeagueClient::lockfile_line() const {
  const auto c = credentials();
  // With pid 4242, port 50123 and password P this gives "LeagueClient:4242:50123:P:https".
  return "LeagueClient:" + std::to_string(c.pid) + ":" + std::to_string(c.port) + ":" + password_ + ":https";
}

void FakeLeagueClient::write_lockfile(const fs::path& path) const {
  fs::create_directories(path.parent_path());
  // Truncated and written in binary, so the file holds exactly this one line with no newline.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << lockfile_line();
}

void FakeLeagueClient::start_process(const fs::path& path, const std::function<bool(pid_t)>& started,
                                     const WineStart& start) {
  // One process per fake: pid_ is cleared only by end_process or by a failed start.
  if (launched()) die("launched twice");
  const std::string exe = path.string();
  // Made before the fork: the child may only call what is safe there.
  std::string program = start.program;
  char duration[] = "86400";
  char* const argv[] = {program.data(), duration, nullptr};
  const std::string working_folder = start.working_folder ? start.working_folder->string() : "";
  std::vector<std::string> environment;
  // Copies the environment minus any WINEPREFIX, so the child has at most one, the one start
  // gives.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("WINEPREFIX=")) environment.emplace_back(*entry);
  }
  if (start.wine_prefix) environment.push_back("WINEPREFIX=" + *start.wine_prefix);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Read before the fork so the child can tell that this parent died before prctl took effect: its
  // getppid then differs and it exits.
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) die("fork failed");
  if (child == 0) {
    // Only async-signal-safe calls from here on. The process must not
    // outlive a test program that dies without running destructors.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    if (!working_folder.empty() && ::chdir(working_folder.c_str()) != 0) ::_exit(127);
    // Retries execve up to 200 times, 5 ms apart, but only on ETXTBSY; any other error exits with
    // 127.
    for (int attempt = 0; attempt < 200; ++attempt) {
      ::execve(exe.c_str(), argv, envp.data());
      // Another thread's fork may briefly hold the fresh copy open.
      if (errno != ETXTBSY) break;
      const timespec pause{0, 5'000'000};
      ::nanosleep(&pause, nullptr);
    }
    ::_exit(127);
  }
  pid_ = child;

  // Until exec has happened, /proc shows the test program under this id.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!started(child)) {
    int status = 0;
    // A child that already exited, such as one whose exec failed, is reaped here and reported
    // instead of waiting out the 10 seconds.
    if (::waitpid(child, &status, WNOHANG) == child) {
      pid_ = 0;
      die("the client process ended at once");
    }
    if (std::chrono::steady_clock::now() > deadline) die("the client process did not start");
    std::this_thread::yield();
  }
}

void FakeLeagueClient::launch(LockfilePlace place) {
  fs::create_directories(install_folder());
  // A copy, not a link: the process's executable must be this file for its
  // name and folder to be the client's.
  fs::copy_file("/bin/sleep", executable(), fs::copy_options::overwrite_existing);
  // owner_all grants read, write and execute to the owner only, which is enough for execve.
  fs::permissions(executable(), fs::perms::owner_all);
  start_process(
      executable(),
      [this](pid_t child) {
        std::error_code ec;
        // The exe link names the copied file only after exec; before that it shows the test
        // program's binary.
        return fs::read_symlink(fs::path("/proc") / std::to_string(child) / "exe", ec) == executable();
      },
      WineStart{});
  switch (place) {
    case LockfilePlace::BesideExecutable: write_lockfile(install_folder() / "lockfile"); break;
    case LockfilePlace::ParentFolder: write_lockfile(folder_ / "lockfile"); break;
    case LockfilePlace::Nowhere: break;
  }
}

void FakeLeagueClient::launch_like_wine(const fs::path& lockfile, std::uint32_t windows_pid, WineStart start) {
  // Run through a link named like the client's program: the kernel names the
  // process after the link ("LeagueClientUx.", 15 bytes), while its
  // executable stays another binary, as the Wine loader is.
  const fs::path link = folder_ / "wine" / "LeagueClientUx.exe";
  fs::create_directories(link.parent_path());
  // create_symlink throws if the link already exists, so this launch mode runs at most once per
  // fake.
  fs::create_symlink("/bin/sleep", link);
  start_process(
      link,
      [](pid_t child) {
        std::ifstream in(fs::path("/proc") / std::to_string(child) / "comm");
        std::string comm;
        std::getline(in, comm);
        // The comm value matches only after exec; before that the child still carries the test
        // program's name.
        return comm == "LeagueClientUx.";
      },
      start);
  // Set after the process starts, so credentials() and the lockfile carry the given id instead of
  // the child's.
  lockfile_pid_ = windows_pid;
  write_lockfile(lockfile);
}

void FakeLeagueClient::end_process() {
  // Returns at once when nothing runs, so the destructor can call it after a test has already
  // ended the process.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // Reaps the killed child, retrying when a signal interrupts the wait.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = 0;
}

}  // namespace fairwind::test
