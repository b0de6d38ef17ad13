// A headless weston (Debian's) for the tests: one output of a chosen size drawn
// by its pixman renderer, so that screenshots have pixels; its desktop shell
// (with its panel) over a tiled background picture when one is given;
// XWayland when asked; and its debug interface for the scene graph and
// screenshots. Ended, with its helper clients and its X server, when the
// object goes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "gui_harness.hpp"
#include "screen_capture.hpp"

namespace fairwind::gui {

class Weston {
 public:
  struct Options {
    int width = 1280;
    int height = 1024;
    bool xwayland = false;
    std::filesystem::path background;  // a picture tiled over the desktop; the shell's own colour when empty
  };

  Weston(const std::filesystem::path& runtime, const Options& options) : runtime_(runtime) {
    const std::filesystem::path config = runtime / "weston.ini";
    {
      std::ofstream ini(config);
      if (!options.background.empty())
        ini << "[shell]\nbackground-image=" << options.background.string() << "\nbackground-type=tile\n";
    }
    // Built before the fork: the child only calls exec.
    std::vector<std::string> argv{"weston",
                                  "--backend=headless-backend.so",
                                  "--use-pixman",
                                  "--config=" + config.string(),
                                  "--socket=" + socket(),
                                  "--width=" + std::to_string(options.width),
                                  "--height=" + std::to_string(options.height),
                                  "--idle-time=0",
                                  "--debug",
                                  "--log=" + log_file().string()};
    if (options.xwayland) argv.emplace_back("--xwayland");
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    eventually([&] { return running(); }, 20s);
  }
  ~Weston() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Weston(const Weston&) = delete;
  Weston& operator=(const Weston&) = delete;

  bool running() const { return std::filesystem::exists(runtime_ / socket()); }
  static std::string socket() { return "wayland-fairwind"; }

  // The compositor's scene graph as text.
  std::string scene() const { return run_tool(client_env() + " timeout 5 weston-debug scene-graph"); }

  // The display (":N") of its X server, once weston has said where it listens.
  std::string x_display() const {
    std::string display;
    eventually(
        [&] {
          std::ifstream in(log_file());
          std::stringstream text;
          text << in.rdbuf();
          const std::string log = text.str();
          const std::string key = "xserver listening on display ";
          const auto at = log.find(key);
          if (at == std::string::npos) return false;
          display = log.substr(at + key.size(), log.find('\n', at) - at - key.size());
          return true;
        },
        20s);
    return display;
  }

  // The output as the compositor draws it (weston-screenshooter, which the
  // debug interface allows).
  std::optional<Screenshot> screenshot(const std::string& name = {}) const {
    const std::filesystem::path folder = runtime_ / "shots";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    run_tool("cd '" + folder.string() + "' && " + client_env() + " timeout 10 weston-screenshooter");
    std::optional<Screenshot> shot;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(entry.path().c_str(), nullptr);
      shot = screenshot_of(pixbuf);
      if (pixbuf != nullptr) g_object_unref(pixbuf);
      if (const std::string file = screenshot_file(name); shot && !file.empty())
        std::filesystem::copy_file(entry.path(), file, std::filesystem::copy_options::overwrite_existing);
    }
    return shot;
  }

 private:
  std::filesystem::path log_file() const { return runtime_ / "weston.log"; }
  std::string client_env() const { return "XDG_RUNTIME_DIR='" + runtime_.string() + "' WAYLAND_DISPLAY=" + socket(); }

  std::filesystem::path runtime_;
  pid_t pid_ = -1;
};

}  // namespace fairwind::gui
