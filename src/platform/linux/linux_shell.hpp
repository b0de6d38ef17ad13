// The shell on Linux: GTK 3 main loop on the main thread, a task pool for
// background work, and (with the desktop shell) WebKitGTK windows.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "config/context.hpp"
#include "platform/shell.hpp"
#include "platform/task_pool.hpp"

namespace fairwind {

class LinuxShell final : public Shell {
 public:
  LinuxShell(AppContext context, SharedStateHandle state, InvokeHandler invoke, std::vector<PluginSpec> plugins);
  ~LinuxShell() override;

  Status create_window(const WindowSettings& settings) override;
  bool has_window(std::string_view label) const override;
  Status show(std::string_view label) override;
  Status hide(std::string_view label) override;
  Status focus(std::string_view label) override;
  Status close(std::string_view label) override;
  Status center(std::string_view label) override;
  std::expected<bool, std::string> is_fullscreen(std::string_view label) override;
  Status set_fullscreen(std::string_view label, bool fullscreen) override;
  Status set_ignore_cursor_events(std::string_view label, bool ignore) override;
  Status set_skip_taskbar(std::string_view label, bool skip) override;
  Status set_position(std::string_view label, LogicalPosition position) override;
  Status set_size(std::string_view label, LogicalSize size) override;
  Status set_always_on_top(std::string_view label, bool on_top) override;
  std::expected<std::optional<MonitorInfo>, std::string> current_monitor(std::string_view label) override;
  Status eval(std::string_view label, std::string_view script) override;

  Status emit(std::string_view event, const nlohmann::json& payload) override;
  ListenerId listen(std::string event, EventHandler handler) override;
  void unlisten(ListenerId id) override;

  bool post_main(std::function<void()> fn) override;
  void spawn(std::function<void()> fn) override;
  void spawn_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void exit(int code) override;

  Status create_tray(TraySpec spec) override;
  Status register_global_shortcut(Shortcut shortcut, ShortcutHandler handler) override;
  Status notify(std::string_view title, std::string_view body) override;
  SharedStateHandle managed_state() const override { return state_; }

  // Runs the set-up hook once the loop has started, then the loop until exit().
  int run(const SetupHook& setup);

 private:
  AppContext context_;
  SharedStateHandle state_;
  InvokeHandler invoke_;
  std::vector<PluginSpec> plugins_;
  TaskPool pool_;
  std::atomic<bool> closing_{false};
  std::atomic<int> exit_code_{0};
  mutable std::mutex listeners_mutex_;
  std::map<ListenerId, std::pair<std::string, EventHandler>> listeners_;
  ListenerId next_listener_ = 1;
};

class LinuxShellBuilder final : public ShellBuilder {
 public:
  void add_plugin(PluginSpec plugin) override { plugins_.push_back(std::move(plugin)); }
  void manage(SharedStateHandle state) override { state_ = std::move(state); }
  void set_invoke_handler(InvokeHandler handler) override { invoke_ = std::move(handler); }
  void set_setup(SetupHook hook) override { setup_ = std::move(hook); }
  // Initialises GTK (fails without a display) and creates the shell.
  std::expected<std::unique_ptr<Application>, std::string> build(AppContext context) override;

 private:
  std::vector<PluginSpec> plugins_;
  SharedStateHandle state_;
  InvokeHandler invoke_;
  SetupHook setup_;
};

}  // namespace fairwind
