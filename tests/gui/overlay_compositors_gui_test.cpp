// The overlay on the compositors players have: xcompmgr on an X server,
// weston's XWayland and weston itself (Wayland), each over a checkerboard
// desktop. A page that draws its players again on every "overlay:players"
// event, as web apps do, must look on its tenth second as on its first: every
// frame the compositor gets is the page's own over full transparency, never
// one laid over the last. On XWayland the overlay sits at the work area's
// origin whatever frame the window manager gives its windows.
//
// A page that animates all the time (a loading screen's spinner) costs the
// overlay one frame every second frame of the screen, and the window draws
// only where the page changes.
//
// GTK opens one display per process: the weston tests run in a process of
// their own (ctest runs every test so) and skip where GTK already has another.
#include <gtk/gtk.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gui_harness.hpp"
#include "overlay/overlay_window.hpp"
#include "screen_capture.hpp"
#include "support/log_capture.hpp"
#include "weston.hpp"
#include "x_desktop.hpp"

namespace fairwind::gui {
namespace {

const std::vector<OverlayPlayer> kPlayers = {{"Smolder Fan#EUW", "smolder", "ORDER", 0},
                                             {"Rival Main#NA1", "rival", "CHAOS", 0},
                                             {"Jungle Cat#EUW", "cat", "ORDER", 1}};

using Rgb = std::array<int, 3>;

Rgb rgb_at(const Screenshot& s, int x, int y) { return {s.at(x, y)[0], s.at(x, y)[1], s.at(x, y)[2]}; }

int distance(const Rgb& a, const Rgb& b) {
  int d = 0;
  for (std::size_t i = 0; i < 3; ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

std::string text(const Rgb& c) {
  return "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")";
}

// The cards' colour, rgba(12, 14, 40, 0.55), over a pixel of the desktop.
Rgb card_over(const Rgb& desktop) {
  constexpr std::array<double, 3> card{12, 14, 40};
  constexpr double alpha = 0.55;
  Rgb out{};
  for (std::size_t i = 0; i < 3; ++i)
    out[i] = static_cast<int>(std::lround(alpha * card[i] + (1 - alpha) * desktop[i]));
  return out;
}

struct Point {
  int x = 0;
  int y = 0;
};

struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The cards of the page's n-th drawing, in the page's coordinates.
std::vector<Rect> drawn_cards(Reports& reports, int n) {
  const std::string prefix = "cards:drawn:" + std::to_string(n) + ":";
  const auto report = reports.wait_for(prefix);
  if (!report) return {};
  const auto boxes = nlohmann::json::parse(report->substr(prefix.size()), nullptr, false);
  std::vector<Rect> cards;
  if (!boxes.is_array()) return cards;
  for (const auto& b : boxes)
    if (b.is_array() && b.size() == 4)
      cards.push_back({b[0].get<int>(), b[1].get<int>(), b[2].get<int>(), b[3].get<int>()});
  return cards;
}

// How a compositor kind is looked at: its screenshots, and where the
// overlay's page begins on its screen (once the overlay shows).
struct Screen {
  std::function<std::optional<Screenshot>(const std::string& name)> capture;
  std::function<std::optional<Point>()> overlay_origin;
};

// A screenshot once two in a row agree: the compositor has drawn.
std::optional<Screenshot> settled(const Screen& screen, const std::string& name = {}) {
  std::optional<Screenshot> last = screen.capture({});
  eventually([&] {
    auto now = screen.capture({});
    const bool same = now && last && now->rgb == last->rgb;
    last = std::move(now);
    return same;
  });
  if (!name.empty()) return screen.capture(name);
  return last;
}

// Shows the overlay and sends it the players again and again for ten
// seconds. Under each card, away from the names, the screen keeps the
// colour of the first frame, which is the card over the desktop; between
// the cards the desktop shows unchanged.
void expect_repaints_keep_the_first_frame(LinuxShell& shell, Reports& reports, const Screen& screen,
                                          const std::string& kind) {
  const auto before = settled(screen, kind + "-before");
  ASSERT_TRUE(before) << "no screenshot";

  update_overlay_window(shell, kPlayers, OverlayVisibility::Shown);
  const auto cards = drawn_cards(reports, 1);
  ASSERT_EQ(cards.size(), kPlayers.size()) << reports.all();
  std::optional<Point> origin;
  ASSERT_TRUE(eventually([&] { return (origin = screen.overlay_origin()).has_value(); })) << "the overlay never showed";

  std::vector<Point> samples;
  for (const auto& card : cards)
    for (const int dx : {20, 36})
      for (const int dy : {20, 36}) samples.push_back({origin->x + card.x1 - dx, origin->y + card.y1 - dy});
  for (const auto& p : samples) ASSERT_TRUE(before->holds(p.x, p.y)) << "a card is off the screen at " << p.x;
  const Rect gap{origin->x + cards[0].x1 + 8, origin->y + cards[0].y0, origin->x + cards[1].x0 - 8,
                 origin->y + cards[0].y1};
  const auto gap_changes = [&](const Screenshot& now) {
    std::size_t n = 0;
    for (int y = gap.y0; y < gap.y1; ++y)
      for (int x = gap.x0; x < gap.x1; ++x) n += now.same_at(*before, x, y) ? 0 : 1;
    return n;
  };

  // The first frame: the cards over the desktop.
  std::optional<Screenshot> first;
  const bool drawn = eventually([&] {
    first = screen.capture({});
    if (!first) return false;
    for (const auto& p : samples)
      if (distance(rgb_at(*first, p.x, p.y), card_over(rgb_at(*before, p.x, p.y))) > 3) return false;
    return true;
  });
  ASSERT_TRUE(first);
  const Point probe = samples.front();
  ASSERT_TRUE(drawn) << "the first frame never showed the cards over the desktop: "
                     << text(rgb_at(*first, probe.x, probe.y)) << " where "
                     << text(card_over(rgb_at(*before, probe.x, probe.y))) << " belongs";
  settled(screen, kind + "-first");

  // Ten seconds of the same players, drawn again on every event.
  int worst = 0;
  Point worst_at = probe;
  std::size_t gap_worst = 0;
  int drawings = 1;
  std::optional<Screenshot> now;
  const auto check = [&](const Screenshot& shot) {
    for (const auto& p : samples)
      if (const int d = distance(rgb_at(shot, p.x, p.y), rgb_at(*first, p.x, p.y)); d > worst) {
        worst = d;
        worst_at = p;
        now = shot;
      }
    gap_worst = std::max(gap_worst, gap_changes(shot));
  };
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end) {
    update_overlay_window(shell, kPlayers, OverlayVisibility::Shown);
    ++drawings;
    ASSERT_EQ(drawn_cards(reports, drawings).size(), kPlayers.size()) << "drawing " << drawings << " never came";
    if (auto shot = screen.capture({})) check(*shot);
  }
  const auto last = settled(screen, kind + "-last");
  ASSERT_TRUE(last);
  check(*last);

  std::cout << kind << ": " << drawings << " drawings; under a card " << text(rgb_at(*first, probe.x, probe.y))
            << " first, " << text(rgb_at(*last, probe.x, probe.y)) << " last (the card over the desktop there is "
            << text(card_over(rgb_at(*before, probe.x, probe.y))) << ")\n";
  EXPECT_GE(drawings, 10);
  EXPECT_LE(worst, 2) << "at " << worst_at.x << "," << worst_at.y << " the first frame showed "
                      << text(rgb_at(*first, worst_at.x, worst_at.y)) << ", a later one "
                      << (now ? text(rgb_at(*now, worst_at.x, worst_at.y)) : std::string("?"));
  EXPECT_EQ(gap_worst, 0u) << "the desktop between the cards changed";
  update_overlay_window(shell, {}, OverlayVisibility::Hidden);
}

// What the overlay window draws while it is watched: the area of each of
// its drawings. Made, read and ended on the main thread.
struct Drawings {
  GtkWidget* window = nullptr;
  gulong handler = 0;
  std::vector<GdkRectangle> areas;
};

gboolean record_drawing(GtkWidget*, cairo_t* cr, gpointer data) {
  GdkRectangle area{};
  gdk_cairo_get_clip_rectangle(cr, &area);
  static_cast<Drawings*>(data)->areas.push_back(area);
  return FALSE;
}

// The program's see-through window (the overlay), once it shows.
GtkWidget* shown_overlay() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* it = windows; it != nullptr; it = it->next) {
    auto* widget = GTK_WIDGET(it->data);
    if (gtk_widget_get_app_paintable(widget) && gtk_widget_get_mapped(widget)) found = widget;
  }
  g_list_free(windows);
  return found;
}

// The frames the screen has shown the overlay so far, as its frame clock
// counts them.
gint64 screen_frames(GtkWidget* window) {
  return gdk_frame_clock_get_frame_counter(gtk_widget_get_frame_clock(window));
}

bool inside(const GdkRectangle& area, const Rect& box) {
  return area.x >= box.x0 && area.y >= box.y0 && area.x + area.width <= box.x1 && area.y + area.height <= box.y1;
}

std::string text(const GdkRectangle& area) {
  return std::to_string(area.width) + "x" + std::to_string(area.height) + "+" + std::to_string(area.x) + "+" +
         std::to_string(area.y);
}

// A page whose spinner turns all the time, as loading screens show, under
// cards that stay as they are. With a compositor the overlay must neither
// take frames of the whole page back to back nor draw its whole window for
// each: over three seconds it takes at most one frame every second frame of
// the screen, still shows the spinner turning, and draws anew (nearly always)
// only where the spinner turns.
void expect_an_animation_to_cost_its_own_area(LinuxShell& shell, Reports& reports, const std::string& kind) {
  const auto listening = reports.wait_for("overlay:listening:");
  ASSERT_TRUE(listening) << reports.all();
  const auto turns = nlohmann::json::parse(listening->substr(std::string_view("overlay:listening:").size()));
  ASSERT_TRUE(turns.is_array() && turns.size() == 4) << *listening;
  // The box the spinner turns in, and a pixel or two of smoothing around it.
  const Rect spinner{turns[0].get<int>() - 4, turns[1].get<int>() - 4, turns[2].get<int>() + 4,
                     turns[3].get<int>() + 4};
  test::CapturedLog log("fairwind_desktop::shell=trace");
  const auto frames = [&] {
    std::vector<std::string> taken;
    for (const auto& m : log.messages())
      if (m.find("a frame of its page") != std::string::npos) taken.push_back(m);
    return taken;
  };

  update_overlay_window(shell, kPlayers, OverlayVisibility::Shown);
  ASSERT_TRUE(reports.wait_for("cards:drawn")) << reports.all();
  // The whole page is shown first; then only the spinner changes.
  ASSERT_TRUE(eventually([&] {
    const auto taken = frames();
    std::smatch m;
    static const std::regex changed("changed (\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)");
    if (taken.empty() || !std::regex_search(taken.back(), m, changed)) return false;
    const GdkRectangle area{std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[1]), std::stoi(m[2])};
    return area.width > 0 && inside(area, spinner);
  })) << "no frames of the spinner turning came: "
      << (frames().empty() ? std::string("none") : frames().back());

  Drawings drawings;
  gint64 first_screen_frame = 0;
  ASSERT_TRUE(GuiTest::on_main(shell,
                               [&] {
                                 drawings.window = shown_overlay();
                                 if (drawings.window == nullptr) return false;
                                 drawings.handler =
                                     g_signal_connect(drawings.window, "draw", G_CALLBACK(record_drawing), &drawings);
                                 first_screen_frame = screen_frames(drawings.window);
                                 return true;
                               })
                  .value_or(false))
      << "the overlay does not show";
  log.clear();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3s);  // the spinner turns meanwhile
  const auto taken = frames();
  const gint64 shown = GuiTest::on_main(shell, [&] {
                         g_signal_handler_disconnect(drawings.window, drawings.handler);
                         return screen_frames(drawings.window) - first_screen_frame;
                       }).value_or(0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::cout << kind << ": " << taken.size() << " frames of the page in " << seconds << " s, in which the screen showed "
            << shown << " frames; " << drawings.areas.size() << " drawings of the window\n";
  EXPECT_GE(taken.size(), 3u) << "the spinner's turning was not shown";
  EXPECT_LE(static_cast<gint64>(taken.size()), shown / 2 + 1) << "frames of the page were taken back to back";
  EXPECT_FALSE(drawings.areas.empty());
  // A toolkit that draws into a buffer of the compositor's may draw a whole
  // new buffer now and then (GTK on Wayland does); the rest is the spinner.
  std::vector<std::string> beyond;
  for (const auto& area : drawings.areas)
    if (!inside(area, spinner)) beyond.push_back(text(area));
  EXPECT_LE(beyond.size() * 10, drawings.areas.size())
      << beyond.size() << " of " << drawings.areas.size() << " drawings reached beyond the spinner, the first "
      << beyond.front();
  update_overlay_window(shell, {}, OverlayVisibility::Hidden);
}

// An X compositor (xcompmgr) on the test's X server, with openbox.
using OverlayOnXcompmgr = GuiTest;

TEST_F(OverlayOnXcompmgr, AnAnimationCostsOnlyItsOwnArea) {
  server_->serve("/overlay", "spinner.html");
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("overlay:listening")) << reports_.all();
    const Compositor compositor;
    ASSERT_TRUE(eventually([&] { return composited(shell); })) << "xcompmgr did not start";
    expect_an_animation_to_cost_its_own_area(shell, reports_, "xcompmgr");
  });
}

TEST_F(OverlayOnXcompmgr, RepaintsStaySeeThrough) {
  server_->serve("/overlay", "cards.html");
  const CheckerboardDesktop desktop;
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("overlay:listening")) << reports_.all();
    const Compositor compositor;
    ASSERT_TRUE(eventually([&] { return composited(shell); })) << "xcompmgr did not start";
    const unsigned long overlay = window_id(shell, "overlay");
    const Screen screen{[&](const std::string& name) { return screenshot(shell, name); },
                        [&]() -> std::optional<Point> {
                          const auto info = window_info(overlay);
                          if (!info || !info->viewable) return std::nullopt;
                          return Point{info->x, info->y};
                        }};
    expect_repaints_keep_the_first_frame(shell, reports_, screen, "xcompmgr");
  });
}

// The program on a headless weston with a 1600x900 output over the
// checkerboard: as an X client of its XWayland, or as a Wayland client.
class WestonTest : public GuiTest {
 protected:
  explicit WestonTest(bool xwayland) : xwayland_(xwayland) {}

  void set_up_display() override {
    if (run_tool("command -v weston-screenshooter").empty() || (xwayland_ && run_tool("command -v Xwayland").empty()))
      GTEST_SKIP() << "no weston or XWayland (scripts/install-deps.sh installs them)";
    if (gdk_display_get_default() != nullptr) GTEST_SKIP() << "GTK has opened another display in this process";
    const fs::path background = home_ / "checkerboard.png";
    ASSERT_TRUE(write_checkerboard(background));
    weston_.emplace(home_ / "runtime", Weston::Options{1600, 900, xwayland_, background});
    ASSERT_TRUE(weston_->running()) << "weston did not start";
    if (const char* display = std::getenv("DISPLAY")) x_display_ = display;
    if (xwayland_) {
      const std::string display = weston_->x_display();
      ASSERT_FALSE(display.empty()) << "weston's X server does not listen";
      ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("GDK_BACKEND", "x11", 1);
    } else {
      ::unsetenv("DISPLAY");
      ::setenv("WAYLAND_DISPLAY", Weston::socket().c_str(), 1);
      ::setenv("GDK_BACKEND", "wayland", 1);
    }
  }
  void tear_down_display() override {
    weston_.reset();
    ::unsetenv("WAYLAND_DISPLAY");
    if (x_display_) ::setenv("DISPLAY", x_display_->c_str(), 1);
  }

  Screen weston_screen(std::function<std::optional<Point>()> origin) const {
    return {[this](const std::string& name) { return weston_->screenshot(name); }, std::move(origin)};
  }

  std::optional<Weston> weston_;

 private:
  bool xwayland_ = false;
  std::optional<std::string> x_display_;
};

class OverlayOnXWayland : public WestonTest {
 protected:
  OverlayOnXWayland() : WestonTest(true) {}
};

class OverlayOnWayland : public WestonTest {
 protected:
  OverlayOnWayland() : WestonTest(false) {}
};

// Where an X window of the program begins on the screen, as the X server
// (which XWayland keeps in step with the compositor) says.
std::optional<Point> x_origin(LinuxShell& shell, std::string_view label) {
  const auto info = window_info(GuiTest::window_id(shell, label));
  if (!info || !info->viewable) return std::nullopt;
  return Point{info->x, info->y};
}

TEST_F(OverlayOnXWayland, RepaintsStaySeeThrough) {
  server_->serve("/overlay", "cards.html");
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("overlay:listening")) << reports_.all();
    ASSERT_TRUE(composited(shell));
    expect_repaints_keep_the_first_frame(shell, reports_, weston_screen([&] { return x_origin(shell, "overlay"); }),
                                         "xwayland");
  });
}

// The work area of the primary monitor as the program's display reports it.
GdkRectangle work_area(LinuxShell& shell) {
  return GuiTest::on_main(shell,
                          [] {
                            GdkRectangle area{};
                            GdkDisplay* display = gdk_display_get_default();
                            GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
                            if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
                            if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
                            return area;
                          })
      .value_or(GdkRectangle{});
}

// weston's window manager frames every X window, an undecorated one too, and
// its shell places new windows below its panel: the overlay must still begin
// at the work area's origin and cover it, or the names land off their place
// and the window runs off the screen.
TEST_F(OverlayOnXWayland, SitsAtTheWorkAreaOrigin) {
  server_->serve("/overlay", "cards.html");
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("overlay:listening")) << reports_.all();
    const GdkRectangle area = work_area(shell);
    ASSERT_GT(area.width, 0);
    const auto before = weston_->screenshot("xwayland-placement-before");
    ASSERT_TRUE(before);
    update_overlay_window(shell, kPlayers, OverlayVisibility::Shown);
    const auto cards = drawn_cards(reports_, 1);
    ASSERT_FALSE(cards.empty()) << reports_.all();
    std::optional<WindowInfo> info;
    EXPECT_TRUE(eventually([&] {
      // The window may be made anew to be placed: asked for each time.
      info = window_info(window_id(shell, "overlay"));
      return info && info->viewable && info->x == area.x && info->y == area.y && info->width == area.width &&
             info->height == area.height;
    })) << "the work area is "
        << area.width << "x" << area.height << "+" << area.x << "+" << area.y << ", the overlay "
        << (info ? std::to_string(info->width) + "x" + std::to_string(info->height) + "+" + std::to_string(info->x) +
                       "+" + std::to_string(info->y)
                 : std::string("nowhere"));

    // What the player sees: the first card's corners where the page put
    // them, the desktop just beside it.
    const Rect& card = cards.front();
    const std::vector<Point> inside{{area.x + card.x1 - 6, area.y + card.y0 + 6},
                                    {area.x + card.x0 + 6, area.y + card.y1 - 6}};
    const Point beside{area.x + card.x1 + 6, area.y + card.y0 + 6};
    std::optional<Screenshot> shot;
    const bool placed = eventually([&] {
      shot = weston_->screenshot();
      if (!shot) return false;
      for (const auto& p : inside)
        if (distance(rgb_at(*shot, p.x, p.y), card_over(rgb_at(*before, p.x, p.y))) > 3) return false;
      return rgb_at(*shot, beside.x, beside.y) == rgb_at(*before, beside.x, beside.y);
    });
    weston_->screenshot("xwayland-placement-shown");
    ASSERT_TRUE(shot);
    EXPECT_TRUE(placed) << "the card's top-right corner shows " << text(rgb_at(*shot, inside[0].x, inside[0].y))
                        << " where " << text(card_over(rgb_at(*before, inside[0].x, inside[0].y))) << " belongs";
    update_overlay_window(shell, {}, OverlayVisibility::Hidden);
  });
}

// Where weston shows a window of the program's process whose title is
// `title`: its view in the scene graph.
std::optional<Point> wayland_origin(const Weston& weston, const std::string& title) {
  const std::string scene = weston.scene();
  const std::regex view("View \\d+ \\(role xdg_toplevel, PID " + std::to_string(::getpid()) + ",[^\\n]*window '" +
                        title + "'[^\\n]*\\n\\s*position: \\((-?\\d+), (-?\\d+)\\)");
  std::smatch match;
  if (!std::regex_search(scene, match, view)) return std::nullopt;
  return Point{std::stoi(match[1]), std::stoi(match[2])};
}

TEST_F(OverlayOnWayland, AnAnimationCostsOnlyItsOwnArea) {
  server_->serve("/overlay", "spinner.html");
  run_program([&](LinuxShell& shell) { expect_an_animation_to_cost_its_own_area(shell, reports_, "wayland"); });
}

TEST_F(OverlayOnWayland, RepaintsStaySeeThrough) {
  server_->serve("/overlay", "cards.html");
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("overlay:listening")) << reports_.all();
    expect_repaints_keep_the_first_frame(shell, reports_, weston_screen([&] { return wayland_origin(*weston_, ""); }),
                                         "wayland");
  });
}

}  // namespace
}  // namespace fairwind::gui
