/*
 * Simulates the desktop shell in memory: window, tray, shortcut, notification and event calls
 * change plain records and mostly append a line to a journal, and failures can be injected per
 * operation. Work runs only when driven: run_main drains posted main-thread work, run_tasks also
 * runs timers due on a virtual clock, and advance moves that clock forward timer by timer. One
 * recursive mutex guards the shared state; posted work, timer bodies and most plugin hooks run
 * with it released, so they may call back into the shell. HeadlessApplication and HeadlessBuilder
 * wrap the shell as a runnable application.
 */
#include "platform/headless/headless_shell.hpp"

#include "json/writer.hpp"

#include <algorithm>
#include <thread>

#include "log/fatal.hpp"

namespace fairwind {

using Lock = std::unique_lock<std::recursive_mutex>;

// Appends without locking: every caller shown already holds mutex_, and the recursive mutex lets
// nested helpers take it again.
void HeadlessShell::record(std::string entry) { journal_.push_back(std::move(entry)); }

// An injected failure matches on the operation name and, unless its own label is empty, on the
// label; an empty label fails every call of that operation. The entry stays in the list, so it
// fails again until clear_failures. deliver passes the event name here as the label.
std::optional<std::string> HeadlessShell::take_failure(std::string_view op, std::string_view label) {
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->op == op && (it->label.empty() || it->label == label)) return it->error;
  }
  return std::nullopt;
}

void HeadlessShell::fail(std::string op, std::string error, std::string label) {
  Lock lock(mutex_);
  failures_.push_back({std::move(op), std::move(label), std::move(error)});
}

void HeadlessShell::clear_failures() {
  Lock lock(mutex_);
  failures_.clear();
}

// Shared path of the per-window calls: the call is journaled first, so failed and unknown-window
// calls still appear, then an injected failure wins over the lookup, and apply runs on the stored
// window under the lock.
Status HeadlessShell::window_op(std::string_view op, std::string_view label,
                                const std::function<void(HeadlessWindow&)>& apply) {
  Lock lock(mutex_);
  record(std::string(op) + " " + std::string(label));
  if (auto error = take_failure(op, label)) return std::unexpected(*error);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("window not found: " + std::string(label));
  apply(it->second);
  return {};
}

// A duplicate label is refused before anything is stored; plugins hear of the new window only
// after the lock is released, so window_created may call back into the shell.
Status HeadlessShell::create_window(const WindowSettings& settings) {
  {
    Lock lock(mutex_);
    record("create_window " + settings.label);
    if (auto error = take_failure("create_window", settings.label)) return std::unexpected(*error);
    if (windows_.contains(settings.label))
      return std::unexpected("a window with label `" + settings.label + "` already exists");
    HeadlessWindow window;
    window.settings = settings;
    window.visible = settings.visible;
    window.skip_taskbar = settings.skip_taskbar;
    // A monitor given earlier through set_monitor for this label wins; otherwise the window gets a
    // 1920x1080 monitor at scale 1.0.
    if (auto m = monitors_.find(settings.label); m != monitors_.end()) {
      window.monitor = m->second;
    } else {
      window.monitor = MonitorInfo{1920, 1080, 1.0};
    }
    windows_.emplace(settings.label, std::move(window));
  }
  plugins()->window_created(*this, settings);
  return {};
}

bool HeadlessShell::has_window(std::string_view label) const {
  Lock lock(mutex_);
  return windows_.contains(label);
}

Status HeadlessShell::show(std::string_view label) {
  return window_op("show", label, [](HeadlessWindow& w) {
    w.visible = true;
    w.minimized = false;
  });
}
Status HeadlessShell::hide(std::string_view label) {
  return window_op("hide", label, [](HeadlessWindow& w) { w.visible = false; });
}
Status HeadlessShell::focus(std::string_view label) {
  return window_op("focus", label, [](HeadlessWindow& w) {
    // A hidden window stays unfocused.
    if (w.visible) w.focused = true;
  });
}
Status HeadlessShell::center(std::string_view label) {
  return window_op("center", label, [](HeadlessWindow& w) { w.centered = true; });
}
Status HeadlessShell::close(std::string_view label) {
  // window_closing runs while the window still exists and before this lock is taken.
  if (has_window(label)) plugins()->window_closing(*this, label);
  Lock lock(mutex_);
  auto status = window_op("close", label, [](HeadlessWindow&) {});
  if (status) {
    windows_.erase(windows_.find(label));
    plugins()->page_gone(label);
  }
  return status;
}

std::expected<bool, std::string> HeadlessShell::is_fullscreen(std::string_view label) {
  bool value = false;
  // Getters go through window_op as well, so they are journaled and can be made to fail.
  auto status = window_op("is_fullscreen", label, [&](HeadlessWindow& w) { value = w.fullscreen; });
  if (!status) return std::unexpected(status.error());
  return value;
}

Status HeadlessShell::set_fullscreen(std::string_view label, bool fullscreen) {
  return window_op("set_fullscreen", label, [&](HeadlessWindow& w) { w.fullscreen = fullscreen; });
}
Status HeadlessShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
  return window_op("set_ignore_cursor_events", label, [&](HeadlessWindow& w) { w.ignore_cursor_events = ignore; });
}
Status HeadlessShell::set_skip_taskbar(std::string_view label, bool skip) {
  return window_op("set_skip_taskbar", label, [&](HeadlessWindow& w) { w.skip_taskbar = skip; });
}
Status HeadlessShell::set_position(std::string_view label, LogicalPosition position) {
  return window_op("set_position", label, [&](HeadlessWindow& w) { w.settings.position = position; });
}
Status HeadlessShell::set_size(std::string_view label, LogicalSize size) {
  return window_op("set_size", label, [&](HeadlessWindow& w) { w.settings.inner_size = size; });
}
Status HeadlessShell::set_always_on_top(std::string_view label, bool on_top) {
  return window_op("set_always_on_top", label, [&](HeadlessWindow& w) { w.settings.always_on_top = on_top; });
}
Status HeadlessShell::eval(std::string_view label, std::string_view script) {
  // The script is only stored with its label for evaluated_scripts; nothing runs it.
  return window_op("eval", label, [&](HeadlessWindow&) { scripts_.emplace_back(label, script); });
}

std::expected<WindowPlacement, std::string> HeadlessShell::placement(std::string_view label) {
  WindowPlacement placement;
  auto status = window_op("placement", label, [&](HeadlessWindow& w) {
    // A window created without a position reports a default-constructed LogicalPosition.
    placement = {w.settings.inner_size,
                 w.settings.position.value_or(LogicalPosition{}),
                 w.maximized,
                 w.visible,
                 w.settings.decorations,
                 w.fullscreen};
  });
  if (!status) return std::unexpected(status.error());
  return placement;
}

Status HeadlessShell::set_maximized(std::string_view label, bool maximized) {
  return window_op("set_maximized", label, [&](HeadlessWindow& w) { w.maximized = maximized; });
}

Status HeadlessShell::set_decorations(std::string_view label, bool decorations) {
  return window_op("set_decorations", label, [&](HeadlessWindow& w) { w.settings.decorations = decorations; });
}
Status HeadlessShell::minimize(std::string_view label) {
  return window_op("minimize", label, [](HeadlessWindow& w) { w.minimized = true; });
}

std::expected<std::optional<MonitorInfo>, std::string> HeadlessShell::current_monitor(std::string_view label) {
  std::optional<MonitorInfo> monitor;
  auto status = window_op("current_monitor", label, [&](HeadlessWindow& w) { monitor = w.monitor; });
  if (!status) return std::unexpected(status.error());
  return monitor;
}

std::expected<LogicalSize, std::string> HeadlessShell::work_area_size() {
  Lock lock(mutex_);
  // The work area is unknown until set_work_area gives one, and passing nullopt there makes it
  // unknown again.
  if (!work_area_) return std::unexpected("the work area is not known");
  return *work_area_;
}

void HeadlessShell::set_work_area(std::optional<LogicalSize> size) {
  Lock lock(mutex_);
  work_area_ = size;
}

void HeadlessShell::set_monitor(std::string_view label, std::optional<MonitorInfo> monitor) {
  Lock lock(mutex_);
  // Kept per label so a window created later with this label picks it up, and copied into an
  // existing window now; nullopt makes current_monitor report no monitor.
  monitors_[std::string(label)] = monitor;
  if (auto it = windows_.find(label); it != windows_.end()) it->second.monitor = monitor;
}

// Common path of the four emit calls. The journal names the target only for emit_to ("emit_to main
// ready" against "emit ready"), and a failure is looked up by op and event name. Matching page
// listeners, limited to only_label when set, get a copy in their webview's delivery list; native
// handlers are copied under the lock and posted after it.
Status HeadlessShell::deliver(std::string_view op, std::string_view only_label, std::string_view event,
                              nlohmann::json payload, std::string text) {
  std::vector<EventHandler> handlers;
  {
    Lock lock(mutex_);
    record(std::string(op) + (only_label.empty() ? "" : " " + std::string(only_label)) + " " + std::string(event));
    if (auto error = take_failure(op, event)) return std::unexpected(*error);
    events_.push_back({std::string(event), payload, text});
    for (auto& target : page_listeners_.targets(event, only_label))
      page_deliveries_[target.webview].push_back({std::string(event), payload, target.ids, text});
    handlers = native_listeners_.handlers_of(event);
  }
  // Native listeners run as main-thread work, like the real shell's; a
  // refused post (a test's injected failure) drops them as the real shell's
  // stopped loop does.
  for (auto& handler : handlers) (void)post_main([handler, payload] { handler(payload); });
  return {};
}

Status HeadlessShell::emit(std::string_view event, const nlohmann::json& payload) {
  return deliver("emit", {}, event, payload, json::to_text(payload));
}

Status HeadlessShell::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  if (label.empty()) return std::unexpected("an event target needs a window label");
  return deliver("emit_to", label, event, payload, json::to_text(payload));
}

Status HeadlessShell::emit_text(std::string_view event, std::string payload_json) {
  // Parsing without exceptions: text that is not JSON yields a discarded value and is refused
  // before anything is journaled; the caller's own text travels with the event unchanged.
  auto payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (payload.is_discarded()) return std::unexpected("the event payload is not JSON");
  return deliver("emit", {}, event, std::move(payload), std::move(payload_json));
}

Status HeadlessShell::emit_text_to(std::string_view label, std::string_view event, std::string payload_json) {
  if (label.empty()) return std::unexpected("an event target needs a window label");
  auto payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (payload.is_discarded()) return std::unexpected("the event payload is not JSON");
  return deliver("emit_to", label, event, std::move(payload), std::move(payload_json));
}

// Events sent by a page reach only native listeners: they are not journaled, kept in events(),
// checked against injected failures or passed to other pages.
void HeadlessShell::emit_from_page(std::string_view event, const nlohmann::json& payload) {
  for (auto& handler : native_listeners_.handlers_of(event)) (void)post_main([handler, payload] { handler(payload); });
}

void HeadlessShell::set_invoke_handler(InvokeHandler handler) {
  Lock lock(mutex_);
  invoke_handler_ = std::move(handler);
}

void HeadlessShell::set_access_check(AccessCheck access) {
  Lock lock(mutex_);
  access_check_ = std::move(access);
}

// Runs one command call as a page would send it and returns the shared answer list, which fills as
// the invocation answers, possibly after this returns if a task answers later. Handler and access
// check are copied under the lock so the bridge runs without it.
std::shared_ptr<const PageCallAnswers> HeadlessShell::page_call(const PageCaller& caller, std::string name,
                                                                nlohmann::json payload) {
  auto answers = std::make_shared<PageCallAnswers>();
  InvokeHandler handler;
  AccessCheck access;
  {
    Lock lock(mutex_);
    handler = invoke_handler_;
    access = access_check_;
  }
  // Answers are recorded under the shell's lock: tasks may answer from any thread.
  auto record = [this, answers](Answer answer, std::optional<std::string> text) {
    Lock lock(mutex_);
    answers->answers.push_back(std::move(answer));
    if (text) answers->texts.push_back(std::move(*text));
  };
  Invocation invocation(
      std::move(name), std::move(payload), [record](Answer answer) { record(std::move(answer), std::nullopt); },
      [record](std::string text) {
        // A text answer that is not JSON is recorded as a discarded value, next to its raw text.
        auto value = nlohmann::json::parse(text, nullptr, false);
        record(std::move(value), std::move(text));
      });
  const auto host = plugins();
  PageBridge bridge(*this, std::move(handler), std::move(access), compiled_in_page_origins(), page_listeners_,
                    &host->commands);
  bridge.call(caller, std::move(invocation));
  return answers;
}

std::vector<PageDelivery> HeadlessShell::page_deliveries(std::string_view webview) const {
  Lock lock(mutex_);
  auto it = page_deliveries_.find(webview);
  return it == page_deliveries_.end() ? std::vector<PageDelivery>{} : it->second;
}

void HeadlessShell::page_navigated(std::string_view webview) {
  // The page's listeners are dropped, so later events reach that webview only once it listens
  // again.
  page_listeners_.clear(webview);
  plugins()->page_gone(webview);
}

void HeadlessShell::stop_tasks() {
  std::vector<Timer> dropped;
  {
    Lock lock(mutex_);
    // From now on spawn and spawn_after discard new timed work; post_main still accepts work.
    tasks_stopped_ = true;
    dropped.swap(timers_);
  }
  // Dropped outside the lock: a dropped task's invocation answers as it goes.
}

ListenerId HeadlessShell::listen(std::string event, EventHandler handler) {
  Lock lock(mutex_);
  record("listen " + event);
  return native_listeners_.add(std::move(event), std::move(handler));
}

void HeadlessShell::unlisten(ListenerId id) { native_listeners_.remove(id); }

bool HeadlessShell::post_main(std::function<void()> fn) {
  {
    Lock lock(mutex_);
    // Only an injected "post_main" failure with an empty label refuses a post.
    if (take_failure("post_main", "")) return false;
    main_queue_.push_back(std::move(fn));
  }
  // Woken after the unlock, so run_until_exit can take the lock at once.
  wake_.notify_all();
  return true;
}

void HeadlessShell::spawn(std::function<void()> fn) { spawn_after(std::chrono::milliseconds(0), std::move(fn)); }

void HeadlessShell::spawn_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  Lock lock(mutex_);
  if (tasks_stopped_) {
    lock.unlock();
    return;  // fn goes away here, outside the lock
  }
  // due is virtual time, now_ plus the delay, and seq keeps timers with the same due time in spawn
  // order.
  timers_.push_back({now_ + delay, timer_seq_++, std::move(fn)});
}

// Only the first call runs program_exiting and sets the exit code; later calls are journaled but
// keep the first code.
void HeadlessShell::exit(int code) {
  bool first = false;
  {
    Lock lock(mutex_);
    first = !exit_code_;
  }
  // Like the real shell at the end of its loop, while the windows still exist.
  if (first) plugins()->program_exiting(*this);
  {
    Lock lock(mutex_);
    record("exit " + std::to_string(code));
    if (!exit_code_) exit_code_ = code;
  }
  wake_.notify_all();
}

Status HeadlessShell::create_tray(TraySpec spec) {
  Lock lock(mutex_);
  record("create_tray");
  if (auto error = take_failure("create_tray", "")) return std::unexpected(*error);
  tray_ = std::move(spec);
  return {};
}

Status HeadlessShell::register_global_shortcut(Shortcut shortcut, ShortcutHandler handler) {
  Lock lock(mutex_);
  record("register_global_shortcut " + shortcut.key);
  if (auto error = take_failure("register_global_shortcut", "")) return std::unexpected(*error);
  shortcuts_.emplace_back(std::move(shortcut), std::move(handler));
  return {};
}

Status HeadlessShell::notify(std::string_view title, std::string_view body) {
  Lock lock(mutex_);
  record("notify");
  if (auto error = take_failure("notify", "")) return std::unexpected(*error);
  notifications_.emplace_back(std::string(title), std::string(body));
  return {};
}

Status HeadlessShell::open_uri(std::string_view uri) {
  Lock lock(mutex_);
  record("open_uri");
  if (auto error = take_failure("open_uri", "")) return std::unexpected(*error);
  opened_uris_.emplace_back(uri);
  return {};
}

std::vector<std::string> HeadlessShell::opened_uris() const {
  Lock lock(mutex_);
  return opened_uris_;
}

std::vector<std::pair<std::string, std::string>> HeadlessShell::evaluated_scripts() const {
  Lock lock(mutex_);
  return scripts_;
}

void HeadlessShell::register_plugin(std::string group, PluginHandler handler) {
  plugins()->commands.register_plugin(std::move(group), std::move(handler));
}

std::shared_ptr<PluginHost> HeadlessShell::plugins() const {
  Lock lock(mutex_);
  return plugins_;
}

void HeadlessShell::set_plugins(std::shared_ptr<PluginHost> plugins) {
  Lock lock(mutex_);
  // A null host is replaced by an empty one, so plugins() does not return null after this call.
  plugins_ = plugins ? std::move(plugins) : std::make_shared<PluginHost>();
}

std::vector<std::string> HeadlessShell::journal() const {
  Lock lock(mutex_);
  return journal_;
}
std::vector<EmittedEvent> HeadlessShell::events() const {
  Lock lock(mutex_);
  return events_;
}
std::optional<HeadlessWindow> HeadlessShell::window(std::string_view label) const {
  Lock lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}
bool HeadlessShell::has_tray_host() {
  Lock lock(mutex_);
  return tray_host_;
}
void HeadlessShell::set_tray_host(bool present) {
  Lock lock(mutex_);
  tray_host_ = present;
}
std::optional<TraySpec> HeadlessShell::tray() const {
  Lock lock(mutex_);
  return tray_;
}
std::vector<std::pair<Shortcut, ShortcutHandler>> HeadlessShell::shortcuts() const {
  Lock lock(mutex_);
  return shortcuts_;
}
std::vector<std::pair<std::string, std::string>> HeadlessShell::notifications() const {
  Lock lock(mutex_);
  return notifications_;
}
std::optional<int> HeadlessShell::exit_code() const {
  Lock lock(mutex_);
  return exit_code_;
}

// Each item runs with the lock released, so it may post more work, which this same call then runs;
// it returns only when the queue is empty, with the number of items run.
std::size_t HeadlessShell::run_main() {
  std::size_t count = 0;
  while (true) {
    std::function<void()> fn;
    {
      Lock lock(mutex_);
      if (main_queue_.empty()) return count;
      fn = std::move(main_queue_.front());
      main_queue_.pop_front();
    }
    fn();
    ++count;
  }
}

// Runs posted work, then due timers one at a time, earliest due first and lowest seq among equals,
// draining posted work after each. At now 10 with timers due 10 (seq 3), 10 (seq 1) and 20, it
// runs seq 1, then seq 3, and stops before the one due at 20. The clock never moves here.
std::size_t HeadlessShell::run_tasks() {
  std::size_t count = run_main();
  while (true) {
    std::function<void()> fn;
    {
      Lock lock(mutex_);
      auto due = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
      });
      if (due == timers_.end() || due->due > now_) return count;
      fn = std::move(due->fn);
      timers_.erase(due);
    }
    fn();
    count += 1 + run_main();
  }
}

// Steps the virtual clock to each timer's due time in turn, so a timer spawned by an earlier one
// still fires if due by the target. From now 0, advance(100) with timers due 30 and 70 runs them
// at now 30 and 70, then leaves now at 100.
void HeadlessShell::advance(std::chrono::milliseconds by) {
  std::chrono::milliseconds target;
  {
    Lock lock(mutex_);
    target = now_ + by;
  }
  while (true) {
    run_tasks();
    Lock lock(mutex_);
    auto next =
        std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
    if (next == timers_.end() || next->due > target) {
      now_ = target;
      break;
    }
    now_ = next->due;
  }
  run_tasks();
}

std::chrono::milliseconds HeadlessShell::now() const {
  Lock lock(mutex_);
  return now_;
}

// Unlike advance this waits in real time: it drains posted work and sleeps on wake_ until
// post_main or exit signals, returning the first exit code, or nullopt once the deadline passes
// with no work and no exit. Timers are not run here.
std::optional<int> HeadlessShell::run_until_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    run_main();
    Lock lock(mutex_);
    if (exit_code_) return exit_code_;
    // Work posted after run_main released the lock is run before waiting again.
    if (!main_queue_.empty()) continue;
    if (wake_.wait_until(lock, deadline) == std::cv_status::timeout && main_queue_.empty() && !exit_code_)
      return std::nullopt;
  }
}

HeadlessApplication::HeadlessApplication(std::shared_ptr<HeadlessShell> shell, SetupHook setup, AppContext context,
                                         std::chrono::milliseconds run_timeout)
    : shell_(std::move(shell)), setup_(std::move(setup)), context_(std::move(context)), run_timeout_(run_timeout) {}

// A failing setup hook keeps its error, exits the shell with kFatalExitCode so plugins still hear
// program_exiting, and returns that code; if no exit comes before the timeout, run returns -1.
int HeadlessApplication::run() {
  if (setup_) {
    if (auto status = setup_(*shell_); !status) {
      setup_error_ = status.error();
      shell_->exit(kFatalExitCode);
      return kFatalExitCode;
    }
  }
  auto code = shell_->run_until_exit(run_timeout_);
  return code.value_or(-1);
}

HeadlessBuilder::HeadlessBuilder(std::shared_ptr<HeadlessShell> shell, std::chrono::milliseconds run_timeout)
    : shell_(std::move(shell)), run_timeout_(run_timeout) {}

void HeadlessBuilder::set_plugins(std::shared_ptr<PluginHost> plugins) {
  // steps_ records the order of builder calls, "build" included.
  steps_.push_back("plugins");
  shell_->set_plugins(std::move(plugins));
}

void HeadlessBuilder::set_invoke_handler(InvokeHandler handler) {
  steps_.push_back("invoke-handler");
  invoke_handler_ = handler;
  shell_->set_invoke_handler(std::move(handler));
}

void HeadlessBuilder::set_setup(SetupHook hook) {
  steps_.push_back("setup");
  setup_ = std::move(hook);
}

std::expected<std::unique_ptr<Application>, std::string> HeadlessBuilder::build(AppContext context) {
  steps_.push_back("build");
  // A set build_error_ makes build fail with that text.
  if (build_error_) return std::unexpected(*build_error_);
  return std::make_unique<HeadlessApplication>(shell_, setup_, std::move(context), run_timeout_);
}

}  // namespace fairwind
