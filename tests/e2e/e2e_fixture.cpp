/*
 * Builds a private machine for each end-to-end test and runs the program inside it. SetUp creates,
 * in order, a virtual X display when machine() is Private, a temporary home with XDG and Wine
 * folders, a window manager, a D-Bus session bus and a fake backend. A test then sets the platform
 * scenario and optionally the client story before start_program, which points the program's
 * environment at those pieces. TearDown ends the program, checks that no token or client secret
 * reached its standard error or result files, and destroys the pieces with the program first and
 * the display last.
 */
#include "e2e/e2e_fixture.hpp"

#include "e2e/private_machine.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <regex>
#include <sstream>

namespace fairwind::e2e {

namespace fs = std::filesystem;

namespace {

// FAIRWIND_BINARY_DIR is fixed at build time; SetUp fails the test if the program is not there.
const fs::path kProgram = fs::path(FAIRWIND_BINARY_DIR) / "fairwind";

// Client processes of other test programs: the program under test would find
// them as well as ours.
std::vector<pid_t> foreign_clients() {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names in /proc are processes, so entries such as "self" are skipped and
    // std::stoi below always gets a number.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    std::getline(comm, command);
    // comm holds the process's short command name, so a prefix match is used rather than equality.
    if (command.starts_with("LeagueClientUx")) found.push_back(std::stoi(name));
  }
  return found;
}

std::string random_text(std::size_t length) {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string text(length, '\0');
  // Each character is drawn on its own from the 36 letters and digits.
  for (auto& c : text) c = kAlphabet[device() % kAlphabet.size()];
  return text;
}

}  // namespace

// Keeps the backend's recorded requests to this path whose method matches exactly, in the order
// they were recorded.
std::vector<test::BackendRequest> requests(const test::FakeBackend& backend, std::string_view method,
                                           std::string_view path) {
  std::vector<test::BackendRequest> found;
  for (auto& request : backend.requests_to(path))
    if (request.method == method) found.push_back(std::move(request));
  return found;
}

// Counts only reports of kind "event", so loads, marks and answers with the same name are not
// counted.
std::size_t count_events(const std::vector<PageReport>& reports, std::string_view window, std::string_view event) {
  return static_cast<std::size_t>(std::ranges::count_if(
      reports, [&](const PageReport& r) { return r.window() == window && r.kind() == "event" && r.event() == event; }));
}

VirtualDisplay::VirtualDisplay() {
  int ready[2];
  // If the pipe cannot be made, no Xvfb is forked and number_ is never set.
  if (::pipe2(ready, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    ::dup2(ready[1], 3);  // the copy is inherited, the original is not
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    // No lock file: the display's socket folder belongs to the test alone.
    ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolock", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  // Xvfb writes the number of the display it chose once clients may connect.
  std::string number;
  // Reads until a full line arrives, Xvfb closes the pipe, or 20 seconds pass; for example "1\n"
  // ends the loop with number "1\n".
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (pid_ > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd readable{ready[0], POLLIN, 0};
    // The short poll timeout lets the deadline be checked even while Xvfb writes nothing.
    if (::poll(&readable, 1, 100) <= 0) continue;
    char buffer[16];
    const auto n = ::read(ready[0], buffer, sizeof buffer);
    // End of file or an error means Xvfb exited or gave up without naming a display.
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ready[0]);
  // number_ is set only from a complete line; std::stoi stops at the newline, so "12\n" gives 12.
  if (number.find('\n') != std::string::npos) number_ = std::stoi(number);
}

VirtualDisplay::~VirtualDisplay() {
  // pid_ is not positive when fork failed or was never reached, so there is nothing to end.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

SessionBus::SessionBus(const fs::path& socket) : socket_(socket) {
  pid_ = ::fork();
  if (pid_ == 0) {
    // A group of its own: the services it starts are ended with it.
    ::setpgid(0, 0);
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 2);
    const std::string address = "--address=unix:path=" + socket.string();
    ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", address.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Setting the group from the parent as well makes the group exist no matter which process runs
  // first, so the destructor's group kill reaches it.
  if (pid_ > 0) ::setpgid(pid_, pid_);
  // The bus counts as running only once its socket file appears within 10 seconds.
  running_ = pid_ > 0 && test::eventually([&] { return fs::exists(socket_); }, 10s);
}

SessionBus::~SessionBus() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::vector<std::string> payload_texts(const std::vector<PageReport>& reports) {
  std::vector<std::string> out;
  for (const auto& r : reports) out.push_back(r.text());
  return out;
}

// Only UTC stamps ending in +00:00, with three, six, nine or no fractional digits, become
// "<time>"; stamps ending in Z or carrying another offset stay unchanged.
std::string with_time_stamp_hidden(const std::string& body) {
  static const std::regex stamp(
      R"re("timestamp":"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00")re");
  return std::regex_replace(body, stamp, R"("timestamp":"<time>")");
}

// Wraps the fields in a "req" object with a fixed tournament id; bestOf is left out entirely when
// it is null.
nlohmann::json match_request(std::string match_id, std::string token, std::string backend_url, nlohmann::json best_of) {
  nlohmann::json req = {{"matchId", std::move(match_id)},
                        {"tournamentId", "t-spring"},
                        {"authToken", std::move(token)},
                        {"backendUrl", std::move(backend_url)}};
  if (!best_of.is_null()) req["bestOf"] = std::move(best_of);
  return {{"req", std::move(req)}};
}

void EndToEnd::SetUp() {
  // A program built without a loopback test origin cannot be tested, so the test is skipped rather
  // than failed.
  if (!PlatformStandIn::origin_port())
    GTEST_SKIP() << "the program must be built with a loopback test origin (scripts/test.sh does this)";
  ASSERT_NE(machine(), Machine::Broken) << "the test's own namespaces cannot be set up";
  if (machine() == Machine::Private) {
    display_ = std::make_unique<VirtualDisplay>();
    ASSERT_TRUE(display_->running()) << "Xvfb did not start";
    // Before any thread of this test runs: the tools and the program take it.
    ::setenv("DISPLAY", display_->name().c_str(), 1);
  } else if (std::getenv("DISPLAY") == nullptr) {
    GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  }
  ASSERT_TRUE(fs::exists(kProgram)) << kProgram << " is not built";
  // Waits up to two minutes for other tests' client processes to end, since the program would
  // connect to them.
  ASSERT_TRUE(test::eventually([] { return foreign_clients().empty(); }, 120s))
      << "another test's League client process is running; the program would find it";

  // The process id plus six random characters keeps each test's home apart from other runs.
  home_ = fs::temp_directory_path() / ("fairwind-e2e-" + std::to_string(::getpid()) + "-" + random_text(6));
  for (const char* folder : {"config", "data", "cache", "runtime", "wine"}) fs::create_directories(home_ / folder);
  // The runtime folder must be private to its owner, as XDG runtime folders are expected to be.
  fs::permissions(home_ / "runtime", fs::perms::owner_all);
  window_manager_ = std::make_unique<test::WindowManager>();
  ASSERT_TRUE(test::WindowManager::running()) << "no window manager on the display";
  // The bus socket lives in the test's home, so removing the home at TearDown removes it too.
  bus_ = std::make_unique<SessionBus>(home_ / "runtime" / "bus");
  ASSERT_TRUE(bus_->running()) << "no D-Bus session bus";
  backend_ = std::make_unique<test::FakeBackend>();
  // Requests that no test scripted get 200 with an empty body.
  backend_->set_default_reply({200, "", "application/json", {}});
}

PlatformStandIn& EndToEnd::platform(nlohmann::json scenario) {
  platform_ = std::make_unique<PlatformStandIn>(std::move(scenario));
  return *platform_;
}

ClientStandIn& EndToEnd::client(std::vector<ClientTurn> story) {
  client_ = std::make_unique<ClientStandIn>(std::move(story));
  return *client_;
}

// Every token is recorded so expect_no_secret_on_standard_error also searches for it.
std::string EndToEnd::token(std::string_view name) {
  tokens_.push_back("tok-" + std::string(name) + "-" + random_text(24));
  return tokens_.back();
}

void EndToEnd::start_program(const std::vector<std::string>& environment) {
  // The platform's scenario must exist before the program starts, and wait_for_main_mark uses it
  // without checking.
  ASSERT_TRUE(platform_) << "set the platform's scenario first";
  std::vector<std::string> env = {
      "HOME=" + home_.string(),
      "XDG_CONFIG_HOME=" + (home_ / "config").string(),
      "XDG_DATA_HOME=" + (home_ / "data").string(),
      "XDG_CACHE_HOME=" + (home_ / "cache").string(),
      "XDG_RUNTIME_DIR=" + (home_ / "runtime").string(),
      // An empty Wine prefix: no lockfile of a real installation is found.
      "WINEPREFIX=" + (home_ / "wine").string(),
      "DBUS_SESSION_BUS_ADDRESS=" + bus_->address(),
      "APPIMAGE=",
      "FAIRWIND_LOG=debug",
      "FAIRWIND_LOG_STYLE=never",
      // Test environment only: web content without its sandbox as root on a
      // virtual display, with software drawing.
      "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1",
      "WEBKIT_DISABLE_COMPOSITING_MODE=1",
      "LIBGL_ALWAYS_SOFTWARE=1",
      "GDK_BACKEND=x11",
      "NO_AT_BRIDGE=1",
  };
  // The caller's entries come after the defaults above.
  env.insert(env.end(), environment.begin(), environment.end());
  program_ = std::make_unique<test::ProgramProcess>(kProgram, env);
  ASSERT_TRUE(program_->started());
}

void EndToEnd::kill_program() {
  ASSERT_TRUE(program_) << "no program runs";
  // The standard error is kept before the process object is destroyed, so program_output still
  // includes it.
  earlier_output_ += program_->standard_error();
  // The destructor ends the program's whole group with SIGKILL.
  program_.reset();
}

int EndToEnd::stop_program() {
  if (!program_) {
    ADD_FAILURE() << "no program runs";
    return -1;
  }
  const int code = program_->terminate(60s);
  earlier_output_ += program_->standard_error();
  program_.reset();
  return code;
}

std::string EndToEnd::program_output() const {
  return earlier_output_ + (program_ ? program_->standard_error() : std::string());
}

std::vector<test::WindowInfo> EndToEnd::viewable_windows() const {
  std::vector<test::WindowInfo> found;
  if (!program_) return found;
  // xdotool prints one window id per line; only windows that window_info reports as viewable are
  // kept.
  std::istringstream ids(test::run_tool("xdotool search --onlyvisible --pid " + std::to_string(program_->pid())));
  for (unsigned long id = 0; ids >> id;)
    if (auto info = test::window_info(id); info && info->viewable) found.push_back(*info);
  return found;
}

::testing::AssertionResult EndToEnd::wait_for_main_mark(const std::string& mark, std::chrono::milliseconds limit) {
  if (platform_->wait_mark("main", mark, limit)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the main page did not reach \"" << mark << "\"";
}

void EndToEnd::expect_no_secret_on_standard_error() {
  const std::string log = program_output();
  std::vector<std::string> secrets = tokens_;
  if (client_) {
    const auto client_secrets = client_->secrets();
    secrets.insert(secrets.end(), client_secrets.begin(), client_secrets.end());
  }
  for (const auto& secret : secrets)
    EXPECT_EQ(log.find(secret), std::string::npos) << "a secret reached the program's standard error: " << secret;
  // Nor any file the program keeps of its results.
  std::error_code error;
  // Iteration stops at the first filesystem error; only regular files under a results folder are
  // searched.
  for (fs::recursive_directory_iterator it(home_ / "data", error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file() || it->path().string().find("/results/") == std::string::npos) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    for (const auto& secret : secrets)
      EXPECT_EQ(bytes.find(secret), std::string::npos) << "a secret reached " << it->path();
  }
}

void EndToEnd::TearDown() {
  if (program_) {
    // A clean end means exit code 0 within 20 seconds; the secret check then sees the full output.
    EXPECT_EQ(program_->terminate(20s), 0) << "the program did not end cleanly";
    expect_no_secret_on_standard_error();
    if (HasFailure()) {
      const std::string log = program_->standard_error();
      // Only the last 12288 bytes are printed, so a long log does not bury the failure.
      std::cerr << "--- the program's standard error (last 12 KB) ---\n"
                << (log.size() > 12288 ? log.substr(log.size() - 12288) : log) << "\n";
      if (platform_) std::cerr << "--- what the pages reported ---\n" << platform_->transcript();
    }
  }
  // The program goes first so it no longer talks to the client, backend, bus or display while they
  // are destroyed.
  program_.reset();
  client_.reset();
  backend_.reset();
  platform_.reset();
  bus_.reset();
  window_manager_.reset();
  display_.reset();
  std::error_code ec;
  // home_ is empty when SetUp skipped or failed before creating it, so nothing is removed then.
  if (!home_.empty()) fs::remove_all(home_, ec);
}

}  // namespace fairwind::e2e
