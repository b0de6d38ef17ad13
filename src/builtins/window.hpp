// The window group: the program's windows by label (the calling page's own by
// default), their monitors and the cursor. Positions and sizes are physical
// pixels: the screen's logical pixels times the scale factor, which pages can
// ask for. This half reads the arguments and writes the answers; the screen
// and its windows (GTK's in the Linux shell) answer through Screen.
#pragma once

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_group.hpp"
#include "builtins/builtin_call.hpp"
#include "shell/shell.hpp"

namespace fairwind::window_group {

// An area in logical pixels.
struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Monitor {
  std::optional<std::string> name;
  Area geometry;
  Area work_area;
  int scale = 1;
};

enum class Flag {
  AlwaysOnTop,
  Closable,
  Decorated,
  Enabled,
  Focused,
  Fullscreen,
  Maximizable,
  Maximized,
  Minimizable,
  Minimized,
  Resizable,
  Visible,
};

// One of the program's windows.
class Window {
 public:
  virtual ~Window() = default;
  [[nodiscard]] virtual const std::string& label() const = 0;
  [[nodiscard]] virtual bool flag(Flag which) const = 0;
  // Logical pixels times it are physical pixels.
  [[nodiscard]] virtual int scale() const = 0;
  [[nodiscard]] virtual std::string title() const = 0;
  virtual void set_title(const std::string& title) = 0;
  // None while the window is on no monitor.
  [[nodiscard]] virtual std::optional<Monitor> monitor() const = 0;
  // Where the window's client area and the frame that the window manager drew
  // around it lie; none while the window has no window on the screen.
  [[nodiscard]] virtual std::optional<Area> client_area() const = 0;
  [[nodiscard]] virtual std::optional<Area> frame() const = 0;
  virtual void maximize() = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximized() = 0;
  // Moving the window by its page's own title bar, while a mouse button that
  // pressed on the page is down.
  [[nodiscard]] virtual Status start_dragging() = 0;
};

// Where the pointer is, in logical pixels, and the scale of the monitor there.
struct Pointer {
  int x = 0;
  int y = 0;
  int scale = 1;
};

// The screen with the program's windows. Used on the main thread only.
class Screen {
 public:
  virtual ~Screen() = default;
  [[nodiscard]] virtual std::vector<std::string> window_labels() const = 0;
  [[nodiscard]] virtual std::vector<Monitor> monitors() const = 0;
  [[nodiscard]] virtual std::optional<Monitor> primary_monitor() const = 0;
  // None when there is no pointer.
  [[nodiscard]] virtual std::optional<Pointer> pointer() const = 0;
  [[nodiscard]] virtual bool prefers_dark() const = 0;
  // The window labelled `label`, or why there is none.
  [[nodiscard]] virtual std::expected<std::unique_ptr<Window>, std::string> window(std::string_view label) = 0;
};

[[nodiscard]] nlohmann::json physical_position(int x, int y, int scale);
[[nodiscard]] nlohmann::json physical_size(int width, int height, int scale);
// The monitor whose area, in physical pixels, holds the point; none outside
// every monitor.
[[nodiscard]] std::optional<Monitor> monitor_at(const std::vector<Monitor>& monitors, double x, double y);

// Serves "plugin:window|<command>" on the main thread. Showing, hiding,
// closing, full screen, click-through and sizes go through the shell like
// every other caller's.
[[nodiscard]] Answer serve(const BuiltinCall& call, Shell& shell, Screen& screen);

// The group as pages call it.
extern const CommandGroup kWindowGroup;

}  // namespace fairwind::window_group
