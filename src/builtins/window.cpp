/*
 * Serves the window group's page calls from three tables: commands about the screen, boolean flags
 * of a window and actions on a window. serve tries the screen commands first, then finds the
 * window named by "label" or, without one, the caller's, and matches the flags and then the window
 * commands; the kCommands list, sorted by name, builds kWindowGroup. Screen and Window answer in
 * logical pixels, and every position and size is multiplied by a scale before it reaches the page.
 * Changes that the shell also makes for other callers (show, hide, close, full screen,
 * click-through, size) go through Shell, while the rest act on the Window directly.
 */
#include "builtins/window.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "shell/window_labels.hpp"

namespace fairwind::window_group {
namespace {

using nlohmann::json;

// Null for no monitor; all areas use the monitor's own scale, so a 1920 by 1080 geometry at scale
// 2 answers 3840 by 2160.
json monitor_json(const std::optional<Monitor>& monitor) {
  if (!monitor) return nullptr;
  const Area& g = monitor->geometry;
  const Area& work = monitor->work_area;
  const int scale = monitor->scale;
  return {
      {"name", monitor->name ? json(*monitor->name) : json(nullptr)},
      {"position", physical_position(g.x, g.y, scale)},
      {"size", physical_size(g.width, g.height, scale)},
      {"workArea",
       {{"position", physical_position(work.x, work.y, scale)},
        {"size", physical_size(work.width, work.height, scale)}}},
      {"scaleFactor", static_cast<double>(scale)},
  };
}

// Turns a Status into the null answer on success or its error.
Answer done(const Status& status) {
  if (!status) return std::unexpected(status.error());
  return nullptr;
}

// A call about no window in particular.
struct ScreenCall {
  const BuiltinCall& call;
  Screen& screen;
};
using ScreenCommand = Answer (*)(const ScreenCall&);

// A call about one window: the "label" argument's, else the calling page's.
struct WindowCall {
  const BuiltinCall& call;
  Shell& shell;
  Window& window;
};
using WindowCommand = Answer (*)(const WindowCall&);

// Captureless lambdas convert to plain function pointers, which lets this table be constexpr.
constexpr std::pair<std::string_view, ScreenCommand> kScreenCommands[] = {
    {"available_monitors",
     [](const ScreenCall& c) -> Answer {
       json monitors = json::array();
       for (const Monitor& monitor : c.screen.monitors()) monitors.push_back(monitor_json(monitor));
       return monitors;
     }},
    {"cursor_position",
     [](const ScreenCall& c) -> Answer {
       const auto pointer = c.screen.pointer();
       if (!pointer) return std::unexpected(c.call.failed("there is no pointer"));
       return physical_position(pointer->x, pointer->y, pointer->scale);
     }},
    {"get_all_windows",
     [](const ScreenCall& c) -> Answer {
       json labels = json::array();
       for (const std::string& label : c.screen.window_labels()) labels.push_back(label);
       return labels;
     }},
    {"monitor_from_point",
     [](const ScreenCall& c) -> Answer {
       auto x = c.call.arg<double>("x");
       if (!x) return std::unexpected(x.error());
       auto y = c.call.arg<double>("y");
       if (!y) return std::unexpected(y.error());
       // x and y are taken as physical pixels, as monitor_at compares them.
       return monitor_json(monitor_at(c.screen.monitors(), *x, *y));
     }},
    {"primary_monitor", [](const ScreenCall& c) -> Answer { return monitor_json(c.screen.primary_monitor()); }},
    {"theme", [](const ScreenCall& c) -> Answer { return c.screen.prefers_dark() ? "dark" : "light"; }},
};

// Each of these names answers the window's flag as a boolean.
constexpr std::pair<std::string_view, Flag> kFlags[] = {
    {"is_always_on_top", Flag::AlwaysOnTop}, {"is_closable", Flag::Closable},   {"is_decorated", Flag::Decorated},
    {"is_enabled", Flag::Enabled},           {"is_focused", Flag::Focused},     {"is_fullscreen", Flag::Fullscreen},
    {"is_maximizable", Flag::Maximizable},   {"is_maximized", Flag::Maximized}, {"is_minimizable", Flag::Minimizable},
    {"is_minimized", Flag::Minimized},       {"is_resizable", Flag::Resizable}, {"is_visible", Flag::Visible},
};

// Positions and sizes need the window on the screen.
Answer area_of(const WindowCall& c, const std::optional<Area>& area, bool size) {
  if (!area) return std::unexpected(c.call.failed(c.window.label() + " has no window on the screen"));
  // Scaled by the window's scale, not by a monitor's.
  const int scale = c.window.scale();
  return size ? physical_size(area->width, area->height, scale) : physical_position(area->x, area->y, scale);
}

// `set` is the Shell setter to call with the window's label and the "value" argument.
Answer set_switch(const WindowCall& c, Status (Shell::*set)(std::string_view, bool)) {
  auto value = c.call.arg<bool>("value");
  if (!value) return std::unexpected(value.error());
  return done((c.shell.*set)(c.window.label(), *value));
}

// The main window only goes out of sight: the program lives on in the tray,
// whose "Открыть" brings it back; without a tray host nothing would, so it goes
// to the task bar instead.
Answer out_of_sight(const WindowCall& c) {
  const std::string& label = c.window.label();
  // Any other window, or the main one while a tray host exists, is hidden.
  return done(label == kMainWindow && !c.shell.has_tray_host() ? c.shell.minimize(label) : c.shell.hide(label));
}

constexpr std::pair<std::string_view, WindowCommand> kWindowCommands[] = {
    {"close",
     [](const WindowCall& c) -> Answer {
       const std::string& label = c.window.label();
       // The main window is never closed by a page, only put out of sight.
       if (label == kMainWindow) return out_of_sight(c);
       // Not while the window's own page is still being answered.
       Shell& shell = c.shell;
       // The label is copied into the posted task because the Window is gone by the time it runs;
       // a false from post_main means the task will never run.
       if (!shell.post_main([&shell, label] { (void)shell.close(label); }))
         return std::unexpected("the event loop has stopped");
       return nullptr;
     }},
    {"current_monitor", [](const WindowCall& c) -> Answer { return monitor_json(c.window.monitor()); }},
    {"hide", [](const WindowCall& c) -> Answer { return out_of_sight(c); }},
    {"inner_position", [](const WindowCall& c) { return area_of(c, c.window.client_area(), false); }},
    {"inner_size", [](const WindowCall& c) { return area_of(c, c.window.client_area(), true); }},
    {"internal_toggle_maximize",
     [](const WindowCall& c) -> Answer {
       // A double click on a page's own title bar: only what the window
       // manager would maximize.
       if (c.window.flag(Flag::Resizable)) c.window.toggle_maximized();
       // Not resizable: nothing happens, and the call still succeeds.
       return nullptr;
     }},
    {"maximize",
     [](const WindowCall& c) -> Answer {
       c.window.maximize();
       return nullptr;
     }},
    {"minimize",
     [](const WindowCall& c) -> Answer {
       c.window.minimize();
       return nullptr;
     }},
    {"outer_position", [](const WindowCall& c) { return area_of(c, c.window.frame(), false); }},
    {"outer_size", [](const WindowCall& c) { return area_of(c, c.window.frame(), true); }},
    {"scale_factor", [](const WindowCall& c) -> Answer { return static_cast<double>(c.window.scale()); }},
    // The same switches as the F11 key and the overlay's click-through.
    {"set_fullscreen", [](const WindowCall& c) { return set_switch(c, &Shell::set_fullscreen); }},
    {"set_ignore_cursor_events", [](const WindowCall& c) { return set_switch(c, &Shell::set_ignore_cursor_events); }},
    {"set_size",
     [](const WindowCall& c) -> Answer {
       auto width = c.call.arg<std::uint32_t>("width");
       if (!width) return std::unexpected(width.error());
       auto height = c.call.arg<std::uint32_t>("height");
       if (!height) return std::unexpected(height.error());
       // Checked in physical pixels, with the argument's name in the error text.
       for (const auto& [key, value] : {std::pair{"width", *width}, std::pair{"height", *height}})
         if (value == 0 || value > 65535)
           return std::unexpected(argument_error(c.call.key, key, "expected physical pixels from 1 to 65535"));
       const int scale = c.window.scale();
       // Rounds up, so 1001 pixels at scale 2 ask for 501 logical pixels, 1002 physical, never
       // less than requested.
       const auto logical = [scale](std::uint32_t pixels) { return std::ceil(static_cast<double>(pixels) / scale); };
       return done(c.shell.set_size(c.window.label(), LogicalSize{logical(*width), logical(*height)}));
     }},
    {"set_title",
     [](const WindowCall& c) -> Answer {
       auto value = c.call.arg<std::string>("value");
       if (!value) return std::unexpected(value.error());
       c.window.set_title(*value);
       return nullptr;
     }},
    {"show", [](const WindowCall& c) -> Answer { return done(c.shell.show(c.window.label())); }},
    {"start_dragging",
     [](const WindowCall& c) -> Answer {
       // The window's own reason becomes the call's failure text.
       if (auto started = c.window.start_dragging(); !started) return std::unexpected(c.call.failed(started.error()));
       return nullptr;
     }},
    {"title", [](const WindowCall& c) -> Answer { return c.window.title(); }},
    {"toggle_maximize",
     [](const WindowCall& c) -> Answer {
       c.window.toggle_maximized();
       return nullptr;
     }},
};

// Every command of the three tables, in the order of their names.
constexpr auto kCommands = [] {
  // 6 screen commands, 12 flags and 19 window commands, 37 names in all, sorted at compile time.
  std::array<PageCommand, std::size(kScreenCommands) + std::size(kFlags) + std::size(kWindowCommands)> all{};
  std::size_t n = 0;
  for (const auto& [name, run] : kScreenCommands) all[n++] = {name};
  for (const auto& [name, flag] : kFlags) all[n++] = {name};
  for (const auto& [name, run] : kWindowCommands) all[n++] = {name};
  std::ranges::sort(all, {}, &PageCommand::name);
  return all;
}();

}  // namespace

const CommandGroup kWindowGroup{"window", "window", kCommands};

// Logical times scale: x = -100 at scale 2 answers -200.
json physical_position(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

json physical_size(int width, int height, int scale) { return {{"width", width * scale}, {"height", height * scale}}; }

// The bounds are half-open: beside a 1920-wide monitor at scale 1, x = 1920 belongs to the next
// one. When areas overlap, the first in the list wins.
std::optional<Monitor> monitor_at(const std::vector<Monitor>& monitors, double x, double y) {
  for (const Monitor& monitor : monitors) {
    const Area& g = monitor.geometry;
    const int s = monitor.scale;
    if (x >= g.x * s && x < (g.x + g.width) * s && y >= g.y * s && y < (g.y + g.height) * s) return monitor;
  }
  return std::nullopt;
}

// Screen commands answer without any window; every other command, unknown ones too, first needs
// the window to be found.
Answer serve(const BuiltinCall& call, Shell& shell, Screen& screen) {
  const std::string_view command = call.command;
  for (const auto& [name, run] : kScreenCommands)
    if (command == name) return run(ScreenCall{call, screen});

  auto label = call.optional_arg<std::string>("label");
  if (!label) return std::unexpected(label.error());
  // An explicit label picks that window; otherwise the calling page's own window is used. The
  // Window returned lives only for this call.
  auto window = screen.window(label->has_value() ? **label : call.caller.window_label);
  if (!window) return std::unexpected(window.error());

  for (const auto& [name, flag] : kFlags)
    if (command == name) return (*window)->flag(flag);
  for (const auto& [name, run] : kWindowCommands)
    if (command == name) return run(WindowCall{call, shell, **window});
  // Reached only once a window was found and no table holds the command.
  return std::unexpected(call.not_available());
}

}  // namespace fairwind::window_group
