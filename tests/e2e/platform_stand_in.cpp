#include "e2e/platform_stand_in.hpp"

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "fairwind/settings.hpp"

namespace fairwind::e2e {

using nlohmann::json;

namespace {

// A file that cannot be opened yields an empty string rather than an error, so a wrong source path
// shows up as an empty page.
std::string read_web_file(const char* name) {
  std::ifstream in(std::string(FAIRWIND_SOURCE_DIR) + "/tests/e2e/web/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each search resumes just past the inserted value, so a value that itself contains the key is not
// replaced again. For example, replacing "{{W}}" at 10 with "main" resumes the search at 14.
std::string replaced(std::string text, std::string_view key, std::string_view value) {
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// Every window other than "overlay" gets the opaque #203040 background.
std::string page_for(std::string_view window) {
  // The overlay window is transparent: its page must be too.
  return replaced(replaced(read_web_file("page.html"), "{{WINDOW}}", window), "{{BACKGROUND}}",
                  window == "overlay" ? "transparent" : "#203040");
}

}  // namespace

// Event reports carry "payload" and answers carry "value", so this serves both kinds. It is null
// when a report has neither.
json PageReport::payload() const {
  if (body.contains("payload")) return body["payload"];
  return value();
}

namespace step {

// An absent args or tag is left out of the step entirely. The tag is what wait_answer later
// matches the page's answer against.
json call(std::string command, json args, std::string tag) {
  json s = {{"call", std::move(command)}};
  if (!args.is_null()) s["args"] = std::move(args);
  if (!tag.empty()) s["tag"] = std::move(tag);
  return s;
}

json emit(std::string event, json payload) {
  json s = {{"emit", std::move(event)}};
  if (!payload.is_null()) s["payload"] = std::move(payload);
  return s;
}

// count is always written, even at its default of 1.
json wait(std::string event, json payload, int count) {
  json s = {{"wait", std::move(event)}, {"count", count}};
  if (!payload.is_null()) s["payload"] = std::move(payload);
  return s;
}

json signal(std::string name) { return {{"signal", std::move(name)}}; }

json mark(std::string name) { return {{"mark", std::move(name)}}; }

}  // namespace step

std::optional<int> PlatformStandIn::origin_port() {
  static const std::regex loopback(R"(^http://127\.0\.0\.1:([0-9]+)$)");
  std::cmatch match;
  if (!std::regex_match(settings::test_backend_origin, match, loopback)) return std::nullopt;
  return std::stoi(match[1].str());
}

// Without a loopback origin port, the server is given port 0.
PlatformStandIn::PlatformStandIn(json scenario) : server_(origin_port().value_or(0)) {
  // All three page paths serve the same page.html, differing only in the window name filled in.
  for (const auto& [path, window] : {std::pair{"/", "main"}, {"/preloader", "preloader"}, {"/overlay", "overlay"}})
    server_.reply(path, {200, page_for(window), "text/html; charset=utf-8", {}});
  server_.reply("/e2e/stand-in.js", {200, read_web_file("stand-in.js"), "text/javascript; charset=utf-8", {}});
  server_.reply("/e2e/scenario.json", {200, scenario.dump(), "application/json", {}});
  // Pages post their reports here; the recorded requests are the only store that reports() reads.
  server_.reply("/e2e/report", {204, "", "text/plain", {}});
}

void PlatformStandIn::signal(const std::string& name) {
  server_.reply("/e2e/signal/" + name, {200, "1", "text/plain", {}});
}

std::vector<PageReport> PlatformStandIn::reports() const {
  std::vector<PageReport> out;
  for (const auto& request : server_.requests_to("/e2e/report")) {
    // Parsing without exceptions lets a malformed report body be dropped instead of ending the
    // test.
    auto body = json::parse(request.body, nullptr, false);
    if (!body.is_discarded()) out.push_back({std::move(body)});
  }
  return out;
}

std::vector<PageReport> PlatformStandIn::reports_of(std::string_view window) const {
  std::vector<PageReport> out;
  for (auto& report : reports())
    if (report.window() == window) out.push_back(std::move(report));
  return out;
}

std::vector<PageReport> PlatformStandIn::events(std::string_view window, std::string_view name) const {
  std::vector<PageReport> out;
  for (auto& report : reports_of(window))
    if (report.kind() == "event" && report.event() == name) out.push_back(std::move(report));
  return out;
}

// The condition is checked at least once, even with a zero limit. False is returned only after a
// check made past the deadline has failed, so a 20 s limit allows about 400 checks.
bool PlatformStandIn::wait_until(const std::function<bool(const std::vector<PageReport>&)>& condition,
                                 std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition(reports())) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);  // polling interval of the condition
  }
}

// The first matching report in posting order wins. An "error" report ends the wait just as an
// answer does, and none is returned when the limit passes.
std::optional<PageReport> PlatformStandIn::wait_answer(std::string_view window, std::string_view tag,
                                                       std::chrono::milliseconds limit) const {
  std::optional<PageReport> found;
  wait_until(
      [&](const std::vector<PageReport>& all) {
        for (const auto& report : all)
          if (report.window() == window && report.tag() == tag &&
              (report.kind() == "answer" || report.kind() == "error")) {
            found = report;
            return true;
          }
        return false;
      },
      limit);
  return found;
}

bool PlatformStandIn::wait_mark(std::string_view window, std::string_view mark, std::chrono::milliseconds limit) const {
  return wait_until(
      [&](const std::vector<PageReport>& all) {
        return std::ranges::any_of(all, [&](const PageReport& r) {
          return r.window() == window && r.kind() == "mark" && r.body.value("mark", "") == mark;
        });
      },
      limit);
}

bool PlatformStandIn::wait_done(std::string_view window, std::chrono::milliseconds limit) const {
  return wait_until(
      [&](const std::vector<PageReport>& all) {
        return std::ranges::any_of(all,
                                   [&](const PageReport& r) { return r.window() == window && r.kind() == "done"; });
      },
      limit);
}

// Events are counted across all reports so far, so a count of 0 holds at the first check.
bool PlatformStandIn::wait_event(std::string_view window, std::string_view name, std::size_t count,
                                 std::chrono::milliseconds limit) const {
  return wait_until(
      [&](const std::vector<PageReport>& all) {
        return static_cast<std::size_t>(std::ranges::count_if(all, [&](const PageReport& r) {
                 return r.window() == window && r.kind() == "event" && r.event() == name;
               })) >= count;
      },
      limit);
}

std::string PlatformStandIn::transcript() const {
  // The last reports tell what went wrong; a whole game's live events would
  // bury them.
  constexpr std::size_t kShown = 150;
  const auto all = reports();
  std::string out;
  if (all.size() > kShown) out = "(" + std::to_string(all.size() - kShown) + " earlier reports left out)\n";
  // With 200 reports, the header reads "(50 earlier reports left out)" and reports 50 to 199
  // follow. Each line is cut to 300 characters plus "...".
  for (std::size_t i = all.size() > kShown ? all.size() - kShown : 0; i < all.size(); ++i) {
    std::string line = all[i].body.dump();
    if (line.size() > 300) line = line.substr(0, 300) + "...";
    out += line + "\n";
  }
  return out;
}

}  // namespace fairwind::e2e
