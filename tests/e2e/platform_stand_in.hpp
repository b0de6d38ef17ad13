// The platform as the program meets it, on the test origin that the test build
// loads: our own web app (preloader, main and overlay pages that run a scenario
// through window.fairwind and report what they see) and the origin's own
// endpoints (Discord look-up, update manifest and package), every request
// recorded. Match and scrim requests go to a separate recording back end
// whose address the scenario hands to the program.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_backend.hpp"

namespace fairwind::e2e {

using namespace std::chrono_literals;

// One report of a page: what kind of thing it saw and its details.
struct PageReport {
  nlohmann::json body;

  std::string window() const { return body.value("window", ""); }
  std::string kind() const { return body.value("kind", ""); }
  std::string event() const { return body.value("event", ""); }
  std::string tag() const { return body.value("tag", ""); }
  // The event payload or the command's answer, as the page parsed it.
  nlohmann::json payload() const;
  nlohmann::json value() const { return body.contains("value") ? body["value"] : nlohmann::json(); }
  // JSON.stringify of the payload or answer: the program's key order.
  std::string text() const { return body.value("text", ""); }
  std::string error() const { return body.value("error", ""); }
};

// The steps of a page, one JSON object each (see web/stand-in.js).
namespace step {
nlohmann::json call(std::string command, nlohmann::json args = nullptr, std::string tag = {});
nlohmann::json emit(std::string event, nlohmann::json payload = nullptr);
// Waits until the page has seen `count` events of this name whose payload
// matches `payload` (members compared; a text or number compared whole).
nlohmann::json wait(std::string event, nlohmann::json payload = nullptr, int count = 1);
nlohmann::json signal(std::string name);
nlohmann::json mark(std::string name);
}  // namespace step

class PlatformStandIn {
 public:
  // The port of the test origin compiled into the program, when it is a plain
  // http loopback origin this stand-in can serve; none otherwise.
  static std::optional<int> origin_port();

  // Serves the pages and the scenario: {"preloader": [...], "main": [...],
  // "overlay": [...]}. A window without steps only reports.
  explicit PlatformStandIn(nlohmann::json scenario);

  std::string origin() const { return server_.base_url(); }
  // Requests to the origin (page loads and reports included) and its scripted
  // answers, such as "/api/overlay/discord-lookup".
  test::FakeBackend& server() { return server_; }
  std::vector<test::BackendRequest> requests_to(std::string_view path) const { return server_.requests_to(path); }

  // Lets pages waiting for this signal go on.
  void signal(const std::string& name);

  std::vector<PageReport> reports() const;
  std::vector<PageReport> reports_of(std::string_view window) const;
  // Events of one name that one window's page received, in order.
  std::vector<PageReport> events(std::string_view window, std::string_view name) const;

  // Polls the reports until `condition` holds or the deadline passes.
  bool wait_until(const std::function<bool(const std::vector<PageReport>&)>& condition,
                  std::chrono::milliseconds limit = 20s) const;
  // The answer ("answer" or "error") of the call with this tag in a window.
  std::optional<PageReport> wait_answer(std::string_view window, std::string_view tag,
                                        std::chrono::milliseconds limit = 20s) const;
  bool wait_mark(std::string_view window, std::string_view mark, std::chrono::milliseconds limit = 20s) const;
  // Until a window's page has run all its steps (and so listens to events).
  bool wait_done(std::string_view window, std::chrono::milliseconds limit = 20s) const;
  bool wait_event(std::string_view window, std::string_view name, std::size_t count = 1,
                  std::chrono::milliseconds limit = 20s) const;

  // Every report, one per line, for failure messages.
  std::string transcript() const;

 private:
  test::FakeBackend server_;
};

}  // namespace fairwind::e2e
