// The shell on Linux: GTK 3 windows with one WebKitGTK web view each, the page
// bridge, the application's own origin as a custom URI scheme, a tray
// indicator, F11 grabbed on the X server, desktop notifications, the GTK main
// loop on the main thread and a task pool for background work. Its sources:
// linux_shell.cpp (life and loop), windows.cpp, bridge_wiring.cpp, tray.cpp
// and keys.cpp.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "bridge/native_listeners.hpp"
#include "bridge/page_bridge.hpp"
#include "bridge/plugin_host.hpp"
#include "context/context.hpp"
#include "os/task_pool.hpp"
#include "platform/linux/offline_retry.hpp"
#include "shell/shell.hpp"

namespace fairwind {

namespace linux_bridge {
struct PageCall;
}

// Where the web engine keeps its databases and local storage (which hold the
// web app's tokens) and its caches: private folders of the player's.
struct WebEngineFolders {
  std::filesystem::path data;
  std::filesystem::path cache;
};

class LinuxShell final : public Shell {
 public:
  // `plugins` may be null: the shell then serves no plug-in.
  LinuxShell(AppContext context, InvokeHandler invoke, std::shared_ptr<PluginHost> plugins,
             const WebEngineFolders& engine_folders, OfflineRetry retry = {});
  ~LinuxShell() override;

  [[nodiscard]] Status create_window(const WindowSettings& settings) override;
  bool has_window(std::string_view label) const override;
  [[nodiscard]] Status show(std::string_view label) override;
  [[nodiscard]] Status hide(std::string_view label) override;
  [[nodiscard]] Status focus(std::string_view label) override;
  [[nodiscard]] Status close(std::string_view label) override;
  [[nodiscard]] Status center(std::string_view label) override;
  [[nodiscard]] std::expected<bool, std::string> is_fullscreen(std::string_view label) override;
  [[nodiscard]] Status set_fullscreen(std::string_view label, bool fullscreen) override;
  [[nodiscard]] Status set_ignore_cursor_events(std::string_view label, bool ignore) override;
  [[nodiscard]] Status set_skip_taskbar(std::string_view label, bool skip) override;
  [[nodiscard]] Status set_position(std::string_view label, LogicalPosition position) override;
  [[nodiscard]] Status set_size(std::string_view label, LogicalSize size) override;
  [[nodiscard]] Status set_always_on_top(std::string_view label, bool on_top) override;
  [[nodiscard]] std::expected<std::optional<MonitorInfo>, std::string> current_monitor(std::string_view label) override;
  [[nodiscard]] Status eval(std::string_view label, std::string_view script) override;
  [[nodiscard]] std::expected<LogicalSize, std::string> work_area_size() override;
  [[nodiscard]] std::expected<WindowPlacement, std::string> placement(std::string_view label) override;
  [[nodiscard]] Status set_maximized(std::string_view label, bool maximized) override;
  [[nodiscard]] Status set_decorations(std::string_view label, bool decorations) override;
  [[nodiscard]] Status minimize(std::string_view label) override;

  [[nodiscard]] Status emit(std::string_view event, const nlohmann::json& payload) override;
  [[nodiscard]] Status emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override;
  [[nodiscard]] Status emit_text(std::string_view event, std::string payload_json) override;
  [[nodiscard]] Status emit_text_to(std::string_view label, std::string_view event, std::string payload_json) override;
  ListenerId listen(std::string event, EventHandler handler) override;
  void unlisten(ListenerId id) override;

  [[nodiscard]] bool post_main(std::function<void()> fn) override;
  void spawn(std::function<void()> fn) override;
  void spawn_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void exit(int code) override;

  [[nodiscard]] Status create_tray(TraySpec spec) override;
  bool has_tray_host() override;
  [[nodiscard]] Status register_global_shortcut(Shortcut shortcut, ShortcutHandler handler) override;
  [[nodiscard]] Status notify(std::string_view title, std::string_view body) override;
  [[nodiscard]] Status open_uri(std::string_view uri) override;

  // Runs the set-up hook once the loop has started, then the loop until
  // exit() or until the last window has closed (code 0).
  int run(const SetupHook& setup);

  // The X11 window id of a window (0 when there is none or it has no X
  // window); main thread only. For tests and diagnostics.
  unsigned long native_window_id(std::string_view label) const;
  // The title and the address of a window's page; main thread only. For
  // tests and diagnostics.
  std::pair<std::string, std::string> page_of(std::string_view label) const;

  // Replaces the access rule of the built-in commands (tests).
  void set_access_check(AccessCheck access);
  // Replaces how addresses are handed to the user's programs (tests).
  void set_uri_opener(std::function<Status(std::string_view uri)> opener);

  struct NativeWindow;
  struct Tray;
  // The shell's own command groups that pages call (builtin_commands.hpp).
  struct Builtins;

 private:
  struct Snapshot {
    bool fullscreen = false;
    std::optional<MonitorInfo> monitor;
    WindowPlacement placement;
  };

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  NativeWindow* find(std::string_view label) const;
  // Runs a change on the main thread (see the contract in shell.hpp).
  [[nodiscard]] Status change(std::string_view op, std::string_view label, std::function<Status(NativeWindow&)> fn);
  [[nodiscard]] Status deliver(std::string_view only_label, std::string_view event, nlohmann::json payload,
                               std::string text);
  void update_snapshot(NativeWindow& window);
  // Answers on the main thread from the window itself, elsewhere from its
  // last snapshot.
  template <typename T, typename Live>
  std::expected<T, std::string> query(std::string_view label, Live live, T Snapshot::*kept) const;
  // Serves the application's own origin from the embedded files.
  void register_app_scheme();

 public:
  // Called from GTK and WebKit signal handlers on the main thread.
  NativeWindow* window_of(std::string_view label) const { return find(label); }
  void window_destroyed(NativeWindow& window);
  void window_closing(NativeWindow& window);
  void window_state_changed(NativeWindow& window);
  void page_committed(NativeWindow& window);
  // The document of a window has gone (a new one committed, the window
  // closed): what it held goes with it.
  void page_gone(std::string_view label);
  // Takes one of the page's openings of the minute, which shell.open draws on
  // too; false when the page has none left.
  [[nodiscard]] bool take_opening(std::string_view label);
  // What becomes of a window's top-level navigation to `address`, by the
  // pages that the context's access table trusts.
  [[nodiscard]] Navigation navigation_to(std::string_view address) const;
  // The main document of a window did not load: the offline page shows and
  // the address loads again later.
  void page_failed(NativeWindow& window, const std::string& uri, const std::string& reason);
  // Asks whether the failed page's address answers again, and loads the
  // page once it does; until then the offline page stays as it is.
  void retry_page(NativeWindow& window);
  // The answer: nothing when the address answers, else why not.
  void retry_answered(NativeWindow& window, const std::optional<std::string>& still_down);
  void page_message(NativeWindow& window, std::expected<linux_bridge::PageCall, std::string> call,
                    std::function<void(std::string)> reply);
  void serve_app_request(void* request);

 private:
  AppContext context_;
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

  NativeListeners native_listeners_;

  std::vector<unsigned> loop_sources_;
  unsigned setup_source_ = 0;
  std::mutex notify_mutex_;
  PageListeners page_listeners_;
  InvokeHandler invoke_;
  AccessRule access_rule_;
  AccessCheck access_;
  std::shared_ptr<PluginHost> plugins_;
  OfflineRetry retry_;
  std::function<Status(std::string_view)> uri_opener_;
  // Whether a StatusNotifier host is on the session bus, as last seen.
  std::atomic<bool> notifier_host_{false};
  std::atomic<bool> tray_host_{true};
  std::unique_ptr<Builtins> builtins_;
};

// Blocks SIGTERM and SIGINT in the calling thread and so in every thread it
// starts later: the program calls it before the shared libraries start (some
// start threads then), so that a quit asked for during start-up waits for the
// loop (LinuxShell::run takes it there) instead of ending the process on the
// spot.
void block_quit_signals();

class LinuxShellBuilder final : public ShellBuilder {
 public:
  void set_plugins(std::shared_ptr<PluginHost> plugins) override { plugins_ = std::move(plugins); }
  void set_invoke_handler(InvokeHandler handler) override { invoke_ = std::move(handler); }
  void set_setup(SetupHook hook) override { setup_ = std::move(hook); }
  // How often a page that did not load is tried again (tests shorten it).
  void set_offline_retry(OfflineRetry retry) { retry_ = retry; }
  // Initialises GTK (fails without a display) and creates the shell.
  [[nodiscard]] std::expected<std::unique_ptr<Application>, std::string> build(AppContext context) override;

 private:
  std::shared_ptr<PluginHost> plugins_;
  InvokeHandler invoke_;
  SetupHook setup_;
  OfflineRetry retry_;
};

}  // namespace fairwind
