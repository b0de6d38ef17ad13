// The shell on Linux: GTK 3 windows with one WebKitGTK web view each, the page
// bridge, the application's own origin as a custom URI scheme, a tray
// indicator, F11 grabbed on the X server, desktop notifications, the GTK main
// loop on the main thread and a task pool for background work.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "bridge/page_bridge.hpp"
#include "context/context.hpp"
#include "platform/shell.hpp"
#include "platform/task_pool.hpp"
#include "plugins/plugin_host.hpp"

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
  std::expected<WindowPlacement, std::string> placement(std::string_view label) override;
  Status set_maximized(std::string_view label, bool maximized) override;
  Status set_decorations(std::string_view label, bool decorations) override;

  Status emit(std::string_view event, const nlohmann::json& payload) override;
  Status emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override;
  Status emit_text(std::string_view event, std::string payload_json) override;
  ListenerId listen(std::string event, EventHandler handler) override;
  void unlisten(ListenerId id) override;

  bool post_main(std::function<void()> fn) override;
  void spawn(std::function<void()> fn) override;
  void spawn_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void exit(int code) override;

  Status create_tray(TraySpec spec) override;
  Status register_global_shortcut(Shortcut shortcut, ShortcutHandler handler) override;
  Status notify(std::string_view title, std::string_view body) override;
  Status open_uri(std::string_view uri) override;
  SharedStateHandle managed_state() const override { return state_; }

  // Runs the set-up hook once the loop has started, then the loop until
  // exit() or until the last window has closed (code 0).
  int run(const SetupHook& setup);

  // The X11 window id of a window (0 when there is none or it has no X
  // window); main thread only. For tests and diagnostics.
  unsigned long native_window_id(std::string_view label) const;

  // Replaces the access rule of the built-in commands (tests).
  void set_access_check(AccessCheck access);

  // The plug-ins' services, installed from the builder's plug-in list with
  // the user's folders when the shell is made.
  PluginHost& plugin_host() { return plugin_host_; }

  struct NativeWindow;
  struct Tray;

 private:
  struct Snapshot {
    bool fullscreen = false;
    std::optional<MonitorInfo> monitor;
    WindowPlacement placement;
  };

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  NativeWindow* find(std::string_view label) const;
  // Runs a change on the main thread (see the contract in shell.hpp).
  Status change(std::string_view op, std::string_view label, std::function<Status(NativeWindow&)> fn);
  Status deliver(std::string_view only_label, std::string_view event, nlohmann::json payload, std::string text);
  void update_snapshot(NativeWindow& window);

 public:
  // Called from GTK and WebKit signal handlers on the main thread.
  void window_destroyed(NativeWindow& window);
  void window_closing(NativeWindow& window);
  void window_state_changed(NativeWindow& window);
  void page_committed(NativeWindow& window);
  void page_message(NativeWindow& window, const std::string& text, std::function<void(std::string)> reply);
  void serve_app_request(void* request);

 private:
  AppContext context_;
  SharedStateHandle state_;
  std::vector<PluginSpec> plugins_;
  std::thread::id main_thread_;
  // Work posted to the main loop holds a weak share: work that runs after the
  // shell has gone does nothing.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  TaskPool pool_;
  std::atomic<bool> closing_{false};
  std::atomic<int> exit_code_{0};

  // Main thread only.
  std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> windows_;
  std::unique_ptr<Tray> tray_;
  struct Shortcuts;
  std::unique_ptr<Shortcuts> shortcuts_;
  struct Web;
  std::unique_ptr<Web> web_;

  mutable std::mutex snapshot_mutex_;
  std::map<std::string, Snapshot, std::less<>> snapshots_;

  mutable std::mutex listeners_mutex_;
  std::map<ListenerId, std::pair<std::string, EventHandler>> listeners_;
  ListenerId next_listener_ = 1;

  std::vector<unsigned> loop_sources_;
  unsigned setup_source_ = 0;
  std::mutex notify_mutex_;
  PageListeners page_listeners_;
  InvokeHandler invoke_;
  AccessCheck access_;
  PluginHost plugin_host_;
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
