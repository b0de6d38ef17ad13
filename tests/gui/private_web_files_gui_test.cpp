// The web engine's files of the real program are the player's alone: a page
// of the program keeps local storage, a database and a cache there, and after
// the program has ended no folder under the engine's data and cache folders
// is open to anyone else, and no file there either. The web app keeps its
// tokens in these files.
//
// The program loads its pages from the compiled-in test back end, on a fixed
// loopback port: run this test under the lock the end-to-end tests take.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fairwind/settings.hpp"
#include "gui_harness.hpp"
#include "program_process.hpp"
#include "support/foreign_listener.hpp"

namespace {

using namespace std::chrono_literals;
using fairwind::gui::eventually;
using fairwind::gui::kProgram;
using fairwind::gui::ProgramHome;
using fairwind::gui::read_rest;
using fairwind::gui::Reports;
using fairwind::gui::run_tool;
using fairwind::gui::start_program;
using fairwind::gui::wait_exit;
namespace fs = std::filesystem;

// The first page the program opens keeps what a signed-in web app keeps, in
// every kind of storage the engine writes to disk, and says when all of it
// is stored.
constexpr const char* kKeepingPage = R"(<!doctype html>
<html>
<head><meta charset="utf-8"><title>preloader</title></head>
<body>
<script>
  const report = (text) => fetch("/report", { method: "POST", body: text });
  async function keep() {
    localStorage.setItem("refresh", "kept-for-the-player");
    await new Promise((resolve, reject) => {
      const open = indexedDB.open("session", 1);
      open.onupgradeneeded = () => open.result.createObjectStore("tokens");
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const write = open.result.transaction("tokens", "readwrite");
        write.objectStore("tokens").put("kept-for-the-player", "refresh");
        write.oncomplete = resolve;
        write.onerror = () => reject(write.error);
      };
    });
    const cache = await caches.open("pages");
    await cache.put("/kept", new Response("kept-for-the-player"));
  }
  keep().then(() => report("stored"), (e) => report("failed:" + e));
</script>
</body>
</html>
)";

// The compiled-in test back end, serving the keeping page as the preloader.
class TestBackEnd {
 public:
  explicit TestBackEnd(Reports& reports) : reports_(reports) {
    std::smatch match;
    const std::string origin = fairwind::settings::test_backend_origin;
    if (!std::regex_match(origin, match, std::regex(R"(http://127\.0\.0\.1:(\d+))"))) return;
    server_.Get("/preloader", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(kKeepingPage, "text/html; charset=utf-8");
    });
    server_.Post("/report", [this](const httplib::Request& request, httplib::Response& response) {
      reports_.add(request.body);
      response.status = 204;
    });
    if (!server_.bind_to_port("127.0.0.1", std::stoi(match[1]))) return;
    listening_ = true;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    eventually([this] { return server_.is_running(); }, 10s);
  }
  ~TestBackEnd() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  bool listening() const { return listening_; }

 private:
  Reports& reports_;
  httplib::Server server_;
  bool listening_ = false;
  std::thread thread_;
};

struct Entry {
  std::string path;
  bool folder = false;
  mode_t mode = 0;
};

// Everything under `folder`, the folder itself included, as lstat sees it.
std::vector<Entry> entries_under(const fs::path& folder) {
  std::vector<Entry> found;
  const auto add = [&](const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;
    found.push_back({path.string(), S_ISDIR(info.st_mode), info.st_mode & 07777});
  };
  add(folder);
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    add(it->path());
  return found;
}

// Whether a file lies under the folder whose path names `kind` in any case
// ("localstorage", "indexeddb", "cachestorage").
bool holds_file_of(const std::vector<Entry>& entries, std::string_view kind) {
  for (const auto& entry : entries) {
    std::string path = entry.path;
    std::ranges::transform(path, path.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!entry.folder && path.find(kind) != std::string::npos) return true;
  }
  return false;
}

// A run of the real program whose first page keeps the web app's storage:
// whether the page stored it, whether every kind reached `data` and `cache`
// on disk, and how the program ended.
struct KeepingRun {
  std::optional<std::string> stored;
  bool on_disk = false;
  int code = -1;
  std::string err;
};

class PrivateWebFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    wm_ = std::make_unique<fairwind::gui::WindowManager>();
    back_end_ = std::make_unique<TestBackEnd>(reports_);
    ASSERT_TRUE(back_end_->listening()) << fairwind::settings::test_backend_origin
                                        << " is not free: another test's back end holds it (run under the lock)";
  }

  KeepingRun run_keeping_page(const std::vector<std::string>& env, const fs::path& data, const fs::path& cache) {
    // The mask most sessions start programs with: only the program's own
    // keeps other users out.
    const mode_t before = ::umask(022);
    auto child = start_program(kProgram, env);
    ::umask(before);
    KeepingRun run;
    run.stored = reports_.wait_for("", 1, 60s);
    const auto all_kinds_on_disk = [&] {
      const auto written = entries_under(data);
      return holds_file_of(written, "localstorage") && holds_file_of(written, "indexeddb") &&
             holds_file_of(entries_under(cache), "cachestorage");
    };
    // Local storage reaches the disk a moment after the page wrote it.
    run.on_disk = run.stored == "stored" && eventually(all_kinds_on_disk, 20s);
    kill(child.pid, SIGTERM);
    run.code = wait_exit(child.pid, 20s);
    run.err = read_rest(child.err);
    close(child.err);
    return run;
  }

  Reports reports_;
  std::unique_ptr<fairwind::gui::WindowManager> wm_;
  std::unique_ptr<TestBackEnd> back_end_;
};

TEST_F(PrivateWebFiles, TheEnginesFoldersAndFilesAreThePlayersAlone) {
  ProgramHome home("private");
  const fs::path data = home.path / "data" / fairwind::settings::identifier / "web-engine";
  const fs::path cache = home.path / "cache" / fairwind::settings::identifier / "web-engine";
  const KeepingRun run = run_keeping_page(home.env(), data, cache);
  ASSERT_EQ(run.stored.value_or("no answer"), "stored") << run.err;
  EXPECT_EQ(run.code, 0) << run.err;
  ASSERT_TRUE(run.on_disk) << "the page's storage never reached the disk:\n"
                           << run_tool("find " + home.path.string() + " -ls");

  std::ostringstream open_to_others;
  for (const fs::path& folder : {data, cache}) {
    for (const auto& entry : entries_under(folder)) {
      const bool private_entry = entry.folder ? entry.mode == 0700 : (entry.mode & 077) == 0;
      if (!private_entry) open_to_others << std::oct << entry.mode << " " << entry.path << "\n";
    }
  }
  EXPECT_EQ(open_to_others.str(), "") << "folders must be 0700 and files closed to group and others";
}

// Data and cache folders in a shared place (open to everyone, like /tmp)
// where another user made the engine's folders first: the program keeps its
// storage in folders of its own in the home folder instead, and writes
// nothing into theirs, where that user could read the web app's tokens.
TEST_F(PrivateWebFiles, FoldersAnotherUserMadeFirstAreNeverUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make folders of another user";
  ProgramHome home("shared-data");
  const fs::path shared = home.path / "shared";
  std::vector<std::string> env = home.env();
  std::vector<fs::path> theirs;
  for (const std::string kind : {"data", "cache"}) {
    const fs::path folder = shared / kind / fairwind::settings::identifier / "web-engine";
    fs::create_directories(folder);
    fs::permissions(shared / kind, fs::perms::all | fs::perms::sticky_bit);
    for (const auto& made : {folder.parent_path(), folder}) {
      fs::permissions(made, fs::perms::all);
      ASSERT_EQ(::chown(made.c_str(), fairwind::test::kThrowAwayUid, fairwind::test::kThrowAwayUid), 0) << made;
    }
    theirs.push_back(folder);
    const std::string variable = kind == "data" ? "XDG_DATA_HOME=" : "XDG_CACHE_HOME=";
    for (auto& entry : env)
      if (entry.starts_with(variable)) entry = variable + (shared / kind).string();
  }
  const KeepingRun run =
      run_keeping_page(env, home.path / ".local/share" / fairwind::settings::identifier / "web-engine",
                       home.path / ".cache" / fairwind::settings::identifier / "web-engine");
  ASSERT_EQ(run.stored.value_or("no answer"), "stored") << run.err;
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(run.on_disk) << run_tool("find " + home.path.string() + " -ls");
  for (const auto& folder : theirs) {
    EXPECT_TRUE(fs::is_empty(folder)) << folder << " holds the program's files:\n"
                                      << run_tool("find " + folder.string() + " -ls");
    EXPECT_NE(run.err.find("is not kept in " + folder.string()), std::string::npos) << run.err;
  }
}

}  // namespace
