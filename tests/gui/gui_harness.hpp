// Runs the real Linux shell on the X display of the test (Xvfb in CI) with a
// window manager, a local web server for the pages, and a driver thread that
// checks what happens while the GTK loop owns the main thread.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/plugins.hpp"
#include "app/setup.hpp"
#include "commands/registry.hpp"
#include "context/context.hpp"
#include "fairwind/settings.hpp"
#include "platform/linux/linux_shell.hpp"
#include "support/x_display.hpp"

namespace fairwind::gui {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using test::BackgroundProgram;
using test::eventually;
using test::run_tool;
using test::window_info;
using test::WindowInfo;
using test::WindowManager;
using test::wm_state;

// The texts that pages post to "/report", in arrival order.
class Reports {
 public:
  void add(std::string text) {
    {
      std::lock_guard lock(mutex_);
      texts_.push_back(std::move(text));
    }
    changed_.notify_all();
  }

  // The first report beginning with `prefix`, waiting for it until the deadline.
  std::optional<std::string> wait_for(const std::string& prefix, std::size_t occurrence = 1,
                                      std::chrono::milliseconds timeout = 15s) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    changed_.wait_for(lock, timeout, [&] {
      std::size_t seen = 0;
      for (const auto& text : texts_)
        if (text.starts_with(prefix) && ++seen == occurrence) {
          found = text;
          return true;
        }
      return false;
    });
    return found;
  }

  std::size_t count(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& text : texts_) n += text.starts_with(prefix) ? 1 : 0;
    return n;
  }

  std::string all() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& text : texts_) out += text + "\n";
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> texts_;
};

// Serves the test pages on one loopback address, on a free port unless one is
// given; "{{REPORT}}" in a page becomes the address of the report endpoint.
class PageServer {
 public:
  PageServer(std::string host, Reports& reports, std::string report_url = {}, int port = 0)
      : host_(std::move(host)), reports_(reports) {
    port_ = port == 0 ? server_.bind_to_any_port(host_) : (server_.bind_to_port(host_, port) ? port : -1);
    report_url_ = report_url.empty() ? origin() + "/report" : std::move(report_url);
    const std::pair<const char*, const char*> routes[] = {
        {"/", "main.html"},           {"/preloader", "preloader.html"}, {"/overlay", "overlay.html"},
        {"/foreign", "foreign.html"}, {"/framed", "framed.html"},       {"/child", "child.html"},
    };
    for (const auto& [path, file] : routes) {
      pages_[path] = load(file);
      server_.Get(path, [this, path = std::string(path)](const httplib::Request&, httplib::Response& response) {
        std::string body;
        {
          // A slow back end: pages wait until the test lets them go.
          std::unique_lock lock(gate_mutex_);
          gate_.wait(lock, [this] { return !held_; });
          if (status_ != 200) {
            response.status = status_;
            return;
          }
          body = pages_[path];
        }
        for (auto at = body.find("{{REPORT}}"); at != std::string::npos; at = body.find("{{REPORT}}"))
          body.replace(at, 10, report_url_);
        response.set_content(body, "text/html; charset=utf-8");
      });
    }
    // A server's redirect to wherever the test says.
    server_.Get("/leave", [](const httplib::Request& request, httplib::Response& response) {
      response.set_redirect(request.get_param_value("to"));
    });
    // A file sent to be saved, under the name the test says.
    server_.Get("/attachment", [](const httplib::Request& request, httplib::Response& response) {
      response.set_header("Content-Disposition", "attachment; filename=\"" + request.get_param_value("name") + "\"");
      response.set_content("saved by the page\n", "text/plain");
    });
    // A back end that serves its pages with GET alone answers HEAD so.
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(gate_mutex_);
      if (request.method != "HEAD" || head_status_ == 0) return httplib::Server::HandlerResponse::Unhandled;
      response.status = head_status_;
      return httplib::Server::HandlerResponse::Handled;
    });
    server_.Post("/report", [this](const httplib::Request& request, httplib::Response& response) {
      reports_.add(request.body);
      response.status = 204;
    });
    server_.set_logger([this](const httplib::Request& request, const httplib::Response&) {
      std::lock_guard lock(gate_mutex_);
      requests_.push_back(request.method + " " + request.target);
    });
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A server stopped before it listens would listen for good.
    if (port_ > 0) eventually([this] { return server_.is_running(); }, 10s);
  }
  ~PageServer() {
    release();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  bool listening() const { return port_ > 0; }
  int port() const { return port_; }
  // While set, every page answers with this status and no page.
  void answer_with(int status) {
    std::lock_guard lock(gate_mutex_);
    status_ = status;
  }
  // From now on every HEAD request is answered with `status` alone (0: as GET).
  void answer_head_with(int status) {
    std::lock_guard lock(gate_mutex_);
    head_status_ = status;
  }
  // Serves the page file `file` (in tests/gui/pages) at `path` from now on.
  void serve(const std::string& path, const char* file) {
    std::lock_guard lock(gate_mutex_);
    pages_[path] = load(file);
  }
  void hold() {
    std::lock_guard lock(gate_mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(gate_mutex_);
      held_ = false;
    }
    gate_.notify_all();
  }
  std::string origin() const { return "http://" + host_ + ":" + std::to_string(port_); }
  // Every request answered so far: "<method> <target>".
  std::vector<std::string> requests() {
    std::lock_guard lock(gate_mutex_);
    return requests_;
  }

 private:
  static std::string load(const char* file) {
    std::ifstream in(fs::path(FAIRWIND_SOURCE_DIR) / "tests/gui/pages" / file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string host_;
  Reports& reports_;
  httplib::Server server_;
  int port_ = -1;
  std::string report_url_;
  std::mutex gate_mutex_;
  std::condition_variable gate_;
  bool held_ = false;
  std::vector<std::string> requests_;
  std::map<std::string, std::string> pages_;  // by path
  int status_ = 200;
  int head_status_ = 0;
  std::thread thread_;
};

// Whether a system tray owns the tray selection of the display (x_selection.cpp).
bool system_tray_running();

// A system tray (trayer) on the test's display, as a desktop panel offers.
class TrayHost {
 public:
  TrayHost() {
    eventually([] { return system_tray_running(); }, 10s);
  }

 private:
  BackgroundProgram trayer_{{"trayer", "--edge", "bottom", "--widthtype", "request"}};
};

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("fairwind-gui-" + std::to_string(::getpid()));
    fs::create_directories(home_ / "runtime");
    fs::permissions(home_ / "runtime", fs::perms::owner_all);
    // Test environment only: the web content runs without its sandbox as
    // root on a virtual display, with software drawing.
    ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home_ / "runtime").c_str(), 1);
    set_up_display();
    if (IsSkipped() || HasFatalFailure()) return;
    server_ = std::make_unique<PageServer>("127.0.0.1", reports_);
    foreign_ = std::make_unique<PageServer>("127.0.0.2", reports_, server_->origin() + "/report");
    ASSERT_TRUE(server_->listening() && foreign_->listening());
  }

  void TearDown() override {
    foreign_.reset();
    server_.reset();
    wm_.reset();
    tear_down_display();
    if (!home_.empty()) fs::remove_all(home_);
  }

  // The display the program runs on: the test's X display, with openbox
  // unless a window manager runs there.
  virtual void set_up_display() {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    ::setenv("GDK_BACKEND", "x11", 1);
    wm_ = std::make_unique<WindowManager>();
    ASSERT_TRUE(WindowManager::running()) << "no window manager on the display";
  }
  virtual void tear_down_display() {}

  struct RunOptions {
    std::string base_url;  // empty: the local server
    bool plugins = false;  // the program's plug-ins over the test's folders
    OfflineRetry retry;
    // Replaces the permission records of the program's context.
    std::function<AccessControl()> access;
  };

  // Runs the program's set-up on the real shell with the local server as the
  // base URL; `scenario` runs on a driver thread and the loop ends after it.
  void run_program(const std::function<void(LinuxShell&)>& scenario) { run_program({}, scenario); }
  void run_program(const RunOptions& run, const std::function<void(LinuxShell&)>& scenario) {
    LinuxShellBuilder builder;
    state_ = make_shared_state();
    const SharedStateHandle state = state_;
    builder.set_invoke_handler(command_handler(state));
    builder.set_offline_retry(run.retry);
    const AppContext plugin_context = build_app_context(embedded_assets());
    plugin_host_ = std::make_shared<PluginHost>();
    if (run.plugins)
      install_program_plugins(*plugin_host_, program_plugins(), system_plugin_environment(), plugin_context);
    builder.set_plugins(plugin_host_);
    SetupOptions options;
    options.base_url = run.base_url.empty() ? server_->origin() : run.base_url;
    options.start_watcher = [](Shell&, SharedStateHandle) {};
    builder.set_setup([options, state](Shell& shell) { return setup_app_with(shell, state, options); });
    AppContext context = build_app_context(embedded_assets());
    if (run.access) context.access = run.access();
    auto app = builder.build(std::move(context));
    ASSERT_TRUE(app) << app.error();
    auto& shell = dynamic_cast<LinuxShell&>((*app)->shell());

    std::thread driver([&] {
      scenario(shell);
      shell.exit(0);
    });
    const int code = (*app)->run();
    driver.join();
    EXPECT_EQ(code, 0);
    app->reset();
  }

 public:
  // Runs fn on the main thread and waits for its result.
  template <typename Fn>
  static auto on_main(LinuxShell& shell, Fn fn) -> std::optional<decltype(fn())> {
    auto promise = std::make_shared<std::promise<decltype(fn())>>();
    auto future = promise->get_future();
    if (!shell.post_main([promise, fn] { promise->set_value(fn()); })) return std::nullopt;
    if (future.wait_for(10s) != std::future_status::ready) return std::nullopt;
    return future.get();
  }

  static unsigned long window_id(LinuxShell& shell, std::string_view label) {
    return on_main(shell, [&shell, label = std::string(label)] { return shell.native_window_id(label); }).value_or(0);
  }

  // Runs `script` in the main window's page with the player's browser stood
  // in for; answers the address that went to the browser, if any did.
  static std::optional<std::string> browser_address_after(LinuxShell& shell, const std::string& script) {
    auto opened = std::make_shared<Reports>();
    const bool set = on_main(shell, [&shell, opened] {
                       shell.set_uri_opener([opened](std::string_view address) -> Status {
                         opened->add(std::string(address));
                         return {};
                       });
                       return true;
                     }).value_or(false);
    if (!set || !shell.eval("main", script)) return std::nullopt;
    return opened->wait_for("http");
  }

  // Sends the main window to `uri`, as a page's script run for the player's
  // action would.
  static std::optional<std::string> follow_link_from_main(LinuxShell& shell, const std::string& uri) {
    return browser_address_after(shell, "location.href = '" + uri + "'");
  }

 protected:
  // The program's shared state and plug-in host during run_program (the
  // host serves no command unless RunOptions::plugins says so).
  SharedStateHandle state_;
  std::shared_ptr<PluginHost> plugin_host_;
  fs::path home_;
  Reports reports_;
  std::unique_ptr<WindowManager> wm_;
  std::unique_ptr<PageServer> server_;
  std::unique_ptr<PageServer> foreign_;
};

// xcompmgr (a compositor) on the test's display, started and stopped by the test.
struct Compositor : BackgroundProgram {
  Compositor() : BackgroundProgram({"xcompmgr"}) {}
};

inline bool composited(LinuxShell& shell) {
  return GuiTest::on_main(shell, [] { return gdk_screen_is_composited(gdk_screen_get_default()) != FALSE; })
      .value_or(false);
}

}  // namespace fairwind::gui
