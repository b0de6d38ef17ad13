// A headless shell with the program's plug-ins installed over a private home
// folder, and a page that calls through the real page bridge and access rule.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "app/plugins.hpp"
#include "fairwind/settings.hpp"
#include "platform/headless/headless_shell.hpp"

namespace fairwind::plugin_test {

namespace fs = std::filesystem;
using nlohmann::json;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "fairwind-plugins-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The files of a folder, by name.
inline std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline Answer error(std::string text) { return std::unexpected(std::move(text)); }

// The program's plug-ins in `shell` over `environment`. The updater gets a
// context without settings: its own tests give it real ones.
inline void install_plugins(HeadlessShell& shell, const PluginEnvironment& environment) {
  static const AppContext no_settings;
  install_program_plugins(shell.plugin_host(), program_plugins(), environment, no_settings);
}

// A FIFO in place of a file the plug-ins read.
class Fifo {
 public:
  explicit Fifo(fs::path file) : file_(std::move(file)) {
    fs::create_directories(file_.parent_path());
    EXPECT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  }
  // Lets a reader that waits on the FIFO go on: a writer comes and leaves,
  // so the reader sees the end of the file.
  void release_reader() const {
    const int fd = ::open(file_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }

 private:
  fs::path file_;
};

// Runs `work` on a thread of its own and answers whether it ended within the
// deadline without waiting on `fifo`. A reader found waiting is released, so
// the test ends either way.
template <typename Work>
bool ends_without_waiting_on(const Fifo& fifo, Work work) {
  auto done = std::async(std::launch::async, std::move(work));
  if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) fifo.release_reader();
  return false;
}

inline const std::string kOwnPage = "fairwind://localhost/index.html";
inline const std::string kRemotePage = "https://test." + std::string(settings::production_domain) + "/";

class PluginShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_.config_home = home_.path() / "config";
    environment_.config_folder = config_folder();
    environment_.data_folder = data_folder();
    environment_.executable = "/opt/fairwind/bin/fairwind";
    environment_.identifier = settings::identifier;
    environment_.launch = [this](const fs::path& program) -> Status {
      if (launch_error_) return std::unexpected(*launch_error_);
      launched_.push_back(program);
      return {};
    };
    install_plugins(shell_, environment_);
  }

  fs::path config_folder() const { return home_.path() / "config" / settings::identifier; }
  fs::path data_folder() const { return home_.path() / "data" / settings::identifier; }
  fs::path store_folder() const { return data_folder() / "stores"; }
  fs::path state_file() const { return config_folder() / ".window-state.json"; }

  // One call from the top-level page of `window` at `url`, with every task it
  // started run; exactly one answer is expected.
  Answer call(std::string window, std::string url, std::string name, json args = json::object()) {
    auto answers = shell_.page_call({window, window, std::move(url), true}, std::move(name), std::move(args));
    shell_.run_tasks();
    EXPECT_EQ(answers->answers.size(), 1u);
    return answers->answers.empty() ? Answer(std::unexpected("no answer")) : answers->answers.front();
  }
  Answer own(std::string name, json args = json::object()) {
    return call("main", kOwnPage, std::move(name), std::move(args));
  }
  Answer remote(std::string name, json args = json::object()) {
    return call("main", kRemotePage, std::move(name), std::move(args));
  }

  TempFolder home_;
  PluginEnvironment environment_;
  std::vector<fs::path> launched_;
  std::optional<std::string> launch_error_;
  HeadlessShell shell_;
};

}  // namespace fairwind::plugin_test
