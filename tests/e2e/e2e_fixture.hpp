// One end-to-end run: the real program started under the test's display
// with debug logging, the platform stand-in on the test origin, a recording
// back end for matches and scrims, and the client stand-in. Every run checks
// at its end that the program ended cleanly and that no secret it was handed
// (lockfile passwords, bearer tokens) appeared on its standard error.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/client_stand_in.hpp"
#include "e2e/platform_stand_in.hpp"
#include "support/fake_backend.hpp"
#include "support/program_process.hpp"
#include "support/x_display.hpp"

namespace fairwind::e2e {

// An X display of the test's own (Xvfb), started inside its namespaces: a
// display started outside them may listen only on a socket they cannot reach.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool running() const { return number_ >= 0; }
  std::string name() const { return ":" + std::to_string(number_); }

 private:
  pid_t pid_ = -1;
  int number_ = -1;
};

// A D-Bus session bus of the test's own, ended with everything it started
// (the program would otherwise start one that outlives the test).
class SessionBus {
 public:
  explicit SessionBus(const std::filesystem::path& socket);
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  bool running() const { return running_; }
  std::string address() const { return "unix:path=" + socket_.string(); }

 private:
  std::filesystem::path socket_;
  pid_t pid_ = -1;
  bool running_ = false;
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The platform with the pages' scenario; call before start_program().
  PlatformStandIn& platform(nlohmann::json scenario);
  // The client that plays `story`; not launched yet.
  ClientStandIn& client(std::vector<ClientTurn> story);
  // Starts the program; `environment` adds "NAME=value" entries. After
  // kill_program() it starts again with the same home and data folder.
  void start_program(const std::vector<std::string>& environment = {});
  // Ends the program with SIGKILL, as a crash or a power cut would; its
  // output is kept for the end-of-test checks.
  void kill_program();
  // Ends the program with SIGTERM, as a logout or `kill` does, and waits for
  // it to quit; its exit code (see ProgramProcess::wait_exit).
  int stop_program();
  // Everything the program's runs wrote to standard error so far.
  std::string program_output() const;
  // The program's top-level X windows that are mapped (viewable), by size.
  std::vector<test::WindowInfo> viewable_windows() const;
  // Waits until the main page has run its steps up to `mark`.
  ::testing::AssertionResult wait_for_main_mark(const std::string& mark, std::chrono::milliseconds limit = 60s);

  // A bearer token the page hands to the program; it must never be logged.
  std::string token(std::string_view name);
  // The match and scrim back end's base URL, as the page passes it.
  std::string backend_url() const { return backend_->base_url(); }
  test::FakeBackend& backend() { return *backend_; }
  PlatformStandIn& platform() { return *platform_; }
  ClientStandIn& client() { return *client_; }
  const std::filesystem::path& home() const { return home_; }
  // The running program (after start_program()).
  test::ProgramProcess& program() { return *program_; }

 private:
  void expect_no_secret_on_standard_error();

  std::filesystem::path home_;
  std::vector<std::string> tokens_;
  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<test::WindowManager> window_manager_;
  std::unique_ptr<SessionBus> bus_;
  std::unique_ptr<PlatformStandIn> platform_;
  std::unique_ptr<test::FakeBackend> backend_;
  std::unique_ptr<ClientStandIn> client_;
  std::unique_ptr<test::ProgramProcess> program_;
  std::string earlier_output_;
};

// Requests to one path of a recording back end whose method is `method`.
std::vector<test::BackendRequest> requests(const test::FakeBackend& backend, std::string_view method,
                                           std::string_view path);
// The number of events of one name that one window's page received.
std::size_t count_events(const std::vector<PageReport>& reports, std::string_view window, std::string_view event);
// The payload texts of events as the page received them.
std::vector<std::string> payload_texts(const std::vector<PageReport>& reports);
// A result body with its time stamp replaced by "<time>", once the stamp has
// the form the back end reads (UTC with the offset +00:00); the body as it
// is when the stamp is missing or has another form.
std::string with_time_stamp_hidden(const std::string& body);
// The request of the active-match commands: {"req": {...}}.
nlohmann::json match_request(std::string match_id, std::string token, std::string backend_url,
                             nlohmann::json best_of = nullptr);

}  // namespace fairwind::e2e
