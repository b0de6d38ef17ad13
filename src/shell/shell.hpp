// The application handle that the program's own logic talks to: windows by
// label, events to and from pages, work on the main thread, background tasks,
// exit, tray, global shortcut and notifications. platform/linux serves it with
// GTK and WebKitGTK; platform/headless serves it in memory for tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/status.hpp"
#include "shell/image.hpp"

namespace fairwind {

struct AppContext;

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

// Settings of a new window with one web view. Unset values keep the shell's
// defaults: resizable, decorated, visible, opaque, not on top, on the taskbar,
// position chosen by the system, focused when shown.
struct WindowSettings {
  std::string label;
  std::string url;  // loaded as an external address
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalPosition> position;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focus = true;
  // Placed over the work area of the primary monitor each time it shows,
  // whatever its inner size says (a see-through overlay over the game).
  bool fill_work_area = false;
};

// Where a window is and how it shows, as the window-state plug-in keeps it.
struct WindowPlacement {
  LogicalSize size;  // inner size
  LogicalPosition position;
  bool maximized = false;
  bool visible = false;
  bool decorations = true;
  bool fullscreen = false;
  bool operator==(const WindowPlacement&) const = default;
};

struct MonitorInfo {
  std::uint32_t width = 0;   // physical pixels
  std::uint32_t height = 0;  // physical pixels
  double scale_factor = 1.0;
};

// The answer to one invocation: a JSON value, or an error text.
using Answer = std::expected<nlohmann::json, std::string>;
using AnswerSink = std::function<void(Answer)>;
// Receives a resolved answer already written as JSON text, which the page is
// to get as it stands (records keep the order of their members).
using AnswerTextSink = std::function<void(std::string json_text)>;

// One command invocation from a page. The shell fills the labels and the url
// from what it knows of the calling page, never from what the page says.
// Copies share one reply: the first resolve() or reject() answers, later ones
// are ignored, and when the last copy goes away unanswered (a task dropped
// because the program is closing) the page gets a rejection, so every call is
// answered exactly once.
class Invocation {
 public:
  Invocation() = default;
  // A shell that hands pages text gives a text sink; without one, text
  // answers reach `sink` as parsed values.
  Invocation(std::string name, nlohmann::json payload, AnswerSink sink, AnswerTextSink text_sink = {});

  std::string name;
  nlohmann::json payload = nlohmann::json::object();
  std::string window_label;
  std::string webview_label;
  std::string url;

  void resolve(nlohmann::json value) const;
  // Resolves with JSON text written by the program's own writer.
  void resolve_text(std::string json_text) const;
  void reject(std::string error) const;
  void answer(Answer answer) const;
  bool answered() const;

 private:
  struct Reply;
  std::shared_ptr<Reply> reply_;
};

class Shell;

// Returns true when the handler took the invocation (it will answer it).
using InvokeHandler = std::function<bool(Shell&, Invocation)>;

using EventHandler = std::function<void(const nlohmann::json& payload)>;
using ListenerId = std::uint64_t;

struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };
enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };

struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;  // clicks only
};

struct TraySpec {
  std::optional<RgbaImage> icon;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  bool menu_on_left_click = false;
  std::function<void(std::string_view id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

enum class ShortcutState { Pressed, Released };

struct Shortcut {
  std::uint32_t modifiers = 0;  // none for F11
  std::string key;              // "F11"
  bool operator==(const Shortcut&) const = default;
};

using ShortcutHandler = std::function<void(const Shortcut&, ShortcutState)>;

// Window operations may be called from any thread. On the main thread they act
// at once and report their real result. Elsewhere a change is posted to the
// main thread and reported as done once posted (its failure is logged there),
// and a query answers from the window's last known state; background work
// thus never waits for the main thread.
class Shell {
 public:
  virtual ~Shell() = default;

  // Windows, by label. Operations on a missing window fail with a text.
  [[nodiscard]] virtual Status create_window(const WindowSettings& settings) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  [[nodiscard]] virtual Status show(std::string_view label) = 0;
  [[nodiscard]] virtual Status hide(std::string_view label) = 0;
  [[nodiscard]] virtual Status focus(std::string_view label) = 0;
  [[nodiscard]] virtual Status close(std::string_view label) = 0;
  [[nodiscard]] virtual Status center(std::string_view label) = 0;
  [[nodiscard]] virtual std::expected<bool, std::string> is_fullscreen(std::string_view label) = 0;
  [[nodiscard]] virtual Status set_fullscreen(std::string_view label, bool fullscreen) = 0;
  // Clicks and pointer moves pass through the window to what lies below.
  [[nodiscard]] virtual Status set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
  [[nodiscard]] virtual Status set_skip_taskbar(std::string_view label, bool skip) = 0;
  [[nodiscard]] virtual Status set_position(std::string_view label, LogicalPosition position) = 0;
  [[nodiscard]] virtual Status set_size(std::string_view label, LogicalSize size) = 0;
  [[nodiscard]] virtual Status set_always_on_top(std::string_view label, bool on_top) = 0;
  // The monitor the window is on, absent while that is not known.
  [[nodiscard]] virtual std::expected<std::optional<MonitorInfo>, std::string> current_monitor(
      std::string_view label) = 0;
  [[nodiscard]] virtual Status eval(std::string_view label, std::string_view script) = 0;
  // The size of the primary monitor's work area (the screen less its
  // panels), over which a window that fills the work area is placed. Known
  // on the main thread of a shell with a display.
  [[nodiscard]] virtual std::expected<LogicalSize, std::string> work_area_size() {
    return std::unexpected("the work area is not known");
  }
  // For the window-state plug-in; a shell without them answers that they are
  // not available.
  [[nodiscard]] virtual std::expected<WindowPlacement, std::string> placement(std::string_view label) {
    return std::unexpected("window placement is not available: " + std::string(label));
  }
  [[nodiscard]] virtual Status set_maximized(std::string_view label, bool /*maximized*/) {
    return std::unexpected("maximizing is not available: " + std::string(label));
  }
  [[nodiscard]] virtual Status set_decorations(std::string_view label, bool /*decorations*/) {
    return std::unexpected("window decorations are not available: " + std::string(label));
  }
  // Shrinks the window to the task bar, where the player finds it again.
  [[nodiscard]] virtual Status minimize(std::string_view label) {
    return std::unexpected("minimizing is not available: " + std::string(label));
  }

  // Events. emit() reaches every page that listens for the event and every
  // native listener; emit_to() reaches the page of one window and the native
  // listeners. Neither waits for them. A failed emit is reported, and callers
  // drop it.
  [[nodiscard]] virtual Status emit(std::string_view event, const nlohmann::json& payload) = 0;
  [[nodiscard]] virtual Status emit_to(std::string_view label, std::string_view event,
                                       const nlohmann::json& payload) = 0;
  // Emits a payload already written as JSON text, for records whose members
  // keep their declaration order: pages receive the text as it stands, native
  // listeners its parsed value. Pages receive emit()'s payloads written by the
  // program's own JSON writer (keys in byte order, its number rules).
  [[nodiscard]] virtual Status emit_text(std::string_view event, std::string payload_json) = 0;
  // Native listeners run on the main thread.
  virtual ListenerId listen(std::string event, EventHandler handler) = 0;
  virtual void unlisten(ListenerId id) = 0;

  // Runs fn on the main thread; false when the shell refuses (closing).
  [[nodiscard]] virtual bool post_main(std::function<void()> fn) = 0;
  // Background work on the task pool; delayed work on its timers. Work that
  // cannot start any more because the program is closing is dropped.
  virtual void spawn(std::function<void()> fn) = 0;
  virtual void spawn_after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;

  // Asks the event loop to end; run() then returns this code.
  virtual void exit(int code) = 0;

  [[nodiscard]] virtual Status create_tray(TraySpec spec) = 0;
  // Whether the desktop has a host that shows tray icons (a shell that cannot
  // tell says yes). Without one the tray icon is nowhere to be seen.
  virtual bool has_tray_host() { return true; }
  [[nodiscard]] virtual Status register_global_shortcut(Shortcut shortcut, ShortcutHandler handler) = 0;
  [[nodiscard]] virtual Status notify(std::string_view title, std::string_view body) = 0;
  // Opens an address with the user's default program for its scheme. Callers
  // decide which addresses may be opened.
  [[nodiscard]] virtual Status open_uri(std::string_view /*uri*/) {
    return std::unexpected("opening addresses is not available");
  }
};

struct PluginHost;

using SetupHook = std::function<Status(Shell&)>;

// A shell that has been built and owns the main thread once run() is called.
class Application {
 public:
  virtual ~Application() = default;
  virtual Shell& shell() = 0;
  // Runs the event loop (the set-up hook first, once) and returns the exit code.
  virtual int run() = 0;
};

class ShellBuilder {
 public:
  virtual ~ShellBuilder() = default;
  // The plug-ins' services, which the shell's pages reach through the page
  // bridge and which hear of the shell's windows. Without it, every plug-in
  // command is unavailable.
  virtual void set_plugins(std::shared_ptr<PluginHost> plugins) = 0;
  virtual void set_invoke_handler(InvokeHandler handler) = 0;
  virtual void set_setup(SetupHook hook) = 0;
  [[nodiscard]] virtual std::expected<std::unique_ptr<Application>, std::string> build(AppContext context) = 0;
};

}  // namespace fairwind
