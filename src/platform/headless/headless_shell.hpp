// An in-memory shell for tests: it records window operations, emitted events
// and the builder's steps, can be told to fail an operation, and runs posted
// main-thread work and background tasks under the test's control.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/compiled_in_access.hpp"
#include "bridge/native_listeners.hpp"
#include "bridge/page_bridge.hpp"
#include "bridge/plugin_host.hpp"
#include "context/context.hpp"
#include "shell/shell.hpp"

namespace fairwind {

struct HeadlessWindow {
  WindowSettings settings;
  bool visible = false;
  bool focused = false;
  bool fullscreen = false;
  bool maximized = false;
  bool minimized = false;
  bool ignore_cursor_events = false;
  bool skip_taskbar = false;
  bool centered = false;
  std::optional<MonitorInfo> monitor;
};

struct EmittedEvent {
  std::string name;
  nlohmann::json payload;
  std::string text;  // the payload as pages receive it
};

// One event as a page's listeners received it.
struct PageDelivery {
  std::string event;
  nlohmann::json payload;
  std::vector<std::uint64_t> listener_ids;
  std::string text;  // the payload's JSON text
};

// The answers that one simulated page call received (exactly one is right).
struct PageCallAnswers {
  std::vector<Answer> answers;
  // The JSON text of each answer resolved with text, as the page receives it
  // (its value is in `answers` too).
  std::vector<std::string> texts;
};

class HeadlessShell final : public Shell {
 public:
  HeadlessShell() = default;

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

  // --- test controls ---
  // Operation names as journaled: "create_window", "show", "hide", "focus",
  // "close", "center", "is_fullscreen", "set_fullscreen", ... "emit", "post_main",
  // "create_tray", "register_global_shortcut", "notify". The next calls of
  // `op` (on `label`, or any label when empty) fail with `error`.
  void fail(std::string op, std::string error, std::string label = {});
  void clear_failures();
  void set_monitor(std::string_view label, std::optional<MonitorInfo> monitor);
  // The work area's size that work_area_size() answers; none (the default):
  // it answers that the work area is not known.
  void set_work_area(std::optional<LogicalSize> size);
  // Whether the desktop has a tray host (it has one unless told otherwise).
  void set_tray_host(bool present);

  // Journal entries "op label" (or "op" without a label), in call order.
  std::vector<std::string> journal() const;
  std::vector<EmittedEvent> events() const;
  std::optional<HeadlessWindow> window(std::string_view label) const;
  std::optional<TraySpec> tray() const;
  std::vector<std::pair<Shortcut, ShortcutHandler>> shortcuts() const;
  std::vector<std::pair<std::string, std::string>> notifications() const;
  std::optional<int> exit_code() const;
  // Addresses handed to open_uri, in order ("open_uri" in the journal).
  std::vector<std::string> opened_uris() const;
  // Scripts handed to eval, with their window's label, in order.
  std::vector<std::pair<std::string, std::string>> evaluated_scripts() const;

  // The plug-ins' command table and window observer; empty until a test
  // installs services (install_program_plugins or register_plugin) or a
  // builder hands its own over. The observer hears of windows created and
  // closed and of exit().
  PluginHost& plugin_host() { return *plugins(); }
  void set_plugins(std::shared_ptr<PluginHost> plugins);
  void register_plugin(std::string group, PluginHandler handler);

  // Delivers an event as if a page had emitted it: native listeners only.
  void emit_from_page(std::string_view event, const nlohmann::json& payload);

  // Page calls, routed by the same bridge as the real shell's. The program's
  // commands go to `handler` (the builder's invoke handler); the built-in
  // commands are decided by `access` (default: the rule over the compiled-in
  // permission data).
  void set_invoke_handler(InvokeHandler handler);
  void set_access_check(AccessCheck access);
  std::shared_ptr<const PageCallAnswers> page_call(const PageCaller& caller, std::string name,
                                                   nlohmann::json payload = nlohmann::json::object());
  // Events delivered to the page of a web view, in order.
  std::vector<PageDelivery> page_deliveries(std::string_view webview) const;
  // A page that navigated away: its listeners are gone, and the plug-ins let
  // go what they held for it (close() does the same for a window's page).
  void page_navigated(std::string_view webview);

  // The pool stops as on closing: pending tasks and timers are dropped, and
  // later ones are not taken.
  void stop_tasks();

  // Runs posted main-thread work until none is left; returns how many ran.
  std::size_t run_main();
  // Background tasks run on a virtual clock that starts at 0 and moves only
  // when advance() is called. run_tasks() runs everything due now,
  // including tasks that due tasks spawn; advance() moves the clock, running
  // timers in due order. Both also run posted main-thread work.
  std::size_t run_tasks();
  void advance(std::chrono::milliseconds by);
  std::chrono::milliseconds now() const;

  // Blocks until exit() has been called or `timeout` passes, running posted
  // main-thread work meanwhile (the event loop of HeadlessApplication::run).
  std::optional<int> run_until_exit(std::chrono::milliseconds timeout);

 private:
  [[nodiscard]] Status deliver(std::string_view op, std::string_view only_label, std::string_view event,
                               nlohmann::json payload, std::string text);
  [[nodiscard]] std::optional<std::string> take_failure(std::string_view op, std::string_view label);
  void record(std::string entry);
  [[nodiscard]] Status window_op(std::string_view op, std::string_view label,
                                 const std::function<void(HeadlessWindow&)>& apply);
  std::shared_ptr<PluginHost> plugins() const;

  struct Failure {
    std::string op, label, error;
  };
  struct Timer {
    std::chrono::milliseconds due;
    std::uint64_t seq;
    std::function<void()> fn;
  };

  mutable std::recursive_mutex mutex_;
  std::condition_variable_any wake_;
  std::map<std::string, HeadlessWindow, std::less<>> windows_;
  std::map<std::string, std::optional<MonitorInfo>, std::less<>> monitors_;
  std::optional<LogicalSize> work_area_;
  std::vector<Failure> failures_;
  std::vector<std::string> journal_;
  std::vector<EmittedEvent> events_;
  std::map<std::string, std::vector<PageDelivery>, std::less<>> page_deliveries_;
  PageListeners page_listeners_;
  InvokeHandler invoke_handler_;
  AccessCheck access_check_ = compiled_in_access_check();
  bool tasks_stopped_ = false;
  NativeListeners native_listeners_;
  std::deque<std::function<void()>> main_queue_;
  std::vector<Timer> timers_;
  std::uint64_t timer_seq_ = 0;
  std::chrono::milliseconds now_{0};
  std::optional<int> exit_code_;
  std::optional<TraySpec> tray_;
  bool tray_host_ = true;
  std::vector<std::pair<Shortcut, ShortcutHandler>> shortcuts_;
  std::vector<std::pair<std::string, std::string>> notifications_;
  std::vector<std::string> opened_uris_;
  std::vector<std::pair<std::string, std::string>> scripts_;
  std::shared_ptr<PluginHost> plugins_ = std::make_shared<PluginHost>();
};

class HeadlessApplication final : public Application {
 public:
  HeadlessApplication(std::shared_ptr<HeadlessShell> shell, SetupHook setup, AppContext context,
                      std::chrono::milliseconds run_timeout);
  Shell& shell() override { return *shell_; }
  // Runs the set-up hook, then main-thread work until exit(); a set-up error
  // ends the run with status 101.
  int run() override;
  const AppContext& context() const { return context_; }
  const std::optional<std::string>& setup_error() const { return setup_error_; }

 private:
  std::shared_ptr<HeadlessShell> shell_;
  SetupHook setup_;
  AppContext context_;
  std::chrono::milliseconds run_timeout_;
  std::optional<std::string> setup_error_;
};

class HeadlessBuilder final : public ShellBuilder {
 public:
  explicit HeadlessBuilder(std::shared_ptr<HeadlessShell> shell = std::make_shared<HeadlessShell>(),
                           std::chrono::milliseconds run_timeout = std::chrono::seconds(10));

  void set_plugins(std::shared_ptr<PluginHost> plugins) override;
  void set_invoke_handler(InvokeHandler handler) override;
  void set_setup(SetupHook hook) override;
  [[nodiscard]] std::expected<std::unique_ptr<Application>, std::string> build(AppContext context) override;

  // Steps in call order: "invoke-handler", "setup", "plugins", "build".
  std::vector<std::string> steps() const { return steps_; }
  const InvokeHandler& invoke_handler() const { return invoke_handler_; }
  std::shared_ptr<HeadlessShell> shell() const { return shell_; }
  // Makes build() fail with this text.
  void fail_build(std::string error) { build_error_ = std::move(error); }

 private:
  std::shared_ptr<HeadlessShell> shell_;
  std::chrono::milliseconds run_timeout_;
  std::vector<std::string> steps_;
  InvokeHandler invoke_handler_;
  SetupHook setup_;
  std::optional<std::string> build_error_;
};

}  // namespace fairwind
