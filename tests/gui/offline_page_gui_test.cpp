// The offline page fits the window it stands in: the loading window, a
// smaller one and a full screen each show the whole card, its title and its
// retry button, with the page's own background all around. The screenshots
// are kept in the build folder (offline-page-<width>x<height>.png).
#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "gui_harness.hpp"
#include "program_process.hpp"

namespace fairwind::gui {
namespace {

using OfflinePageGuiTest = GuiTest;

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  long count = 0;
  void add(int x, int y) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
    ++count;
  }
  bool inside(const Box& outer) const {
    return count > 0 && left > outer.left && top > outer.top && right < outer.right && bottom < outer.bottom;
  }
  std::string text() const {
    return count == 0 ? "none"
                      : std::to_string(left) + "," + std::to_string(top) + " to " + std::to_string(right) + "," +
                            std::to_string(bottom);
  }
};

// What a screenshot of the window shows of the page.
struct Shot {
  int width = 0, height = 0;
  Box card;    // the card's white
  Box accent;  // the retry button's and the icon's colour
  Box ink;     // the title's colour
  std::string problem() const {
    const Box frame{0, 0, width - 1, height - 1, 1};
    if (width == 0) return "no screenshot";
    if (!card.inside(frame)) return "the card reaches the window's edge: " + card.text();
    if (!accent.inside(card)) return "the button is not inside the card: " + accent.text() + " in " + card.text();
    if (ink.count < 50 || !ink.inside(card)) return "the title is not inside the card: " + ink.text();
    // A button drawn whole is a block of its colour, not a sliver.
    if (accent.bottom - accent.top < 20) return "the button is cut: " + accent.text();
    return {};
  }
};

Shot screenshot(LinuxShell& shell, unsigned long window, const std::string& file) {
  const auto info = window_info(window);
  if (!info) return {};
  return GuiTest::on_main(shell,
                          [&info, file] {
                            Shot shot;
                            GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), info->x,
                                                                           info->y, info->width, info->height);
                            if (pixbuf == nullptr) return shot;
                            shot.width = gdk_pixbuf_get_width(pixbuf);
                            shot.height = gdk_pixbuf_get_height(pixbuf);
                            const int stride = gdk_pixbuf_get_rowstride(pixbuf);
                            const int channels = gdk_pixbuf_get_n_channels(pixbuf);
                            const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
                            for (int y = 0; y < shot.height; ++y) {
                              for (int x = 0; x < shot.width; ++x) {
                                const guchar* p = pixels + y * stride + x * channels;
                                const std::uint32_t rgb = (p[0] << 16) | (p[1] << 8) | p[2];
                                if (rgb == 0xffffff) shot.card.add(x, y);
                                if (rgb == 0x6c3fd1) shot.accent.add(x, y);
                                if (rgb == 0x1f1b2e) shot.ink.add(x, y);
                              }
                            }
                            gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
                            g_object_unref(pixbuf);
                            return shot;
                          })
      .value_or(Shot{});
}

TEST_F(OfflinePageGuiTest, TheWholeCardShowsFromASmallWindowToAFullScreen) {
  int port = 0;
  {
    PageServer probe("127.0.0.1", reports_);
    port = probe.port();
  }  // nothing listens there now
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  RunOptions run;
  run.base_url = origin;
  run.retry = {10min, 10min};
  run_program(run, [&](LinuxShell& shell) {
    const auto offline = [&](const std::string& label) {
      const auto page = on_main(shell, [&] { return shell.page_of(label); });
      return page && page->first == "Офлайн режим - Fairwind";
    };
    const auto make_window = [&](const std::string& label, double width, double height) {
      return on_main(shell,
                     [&] {
                       WindowSettings settings;
                       settings.label = label;
                       settings.url = origin + "/" + label;
                       settings.inner_size = {width, height};
                       settings.decorations = false;
                       settings.resizable = label == "full";
                       return shell.create_window(settings).has_value();
                     })
          .value_or(false);
    };
    const GdkRectangle screen = *on_main(shell, [] {
      GdkRectangle area{};
      gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
      return area;
    });
    const auto hide = [&](const std::string& label) {
      return on_main(shell, [&] { return shell.hide(label).has_value(); }).value_or(false);
    };

    // One window at a time: the screenshot is of the screen where it is.
    const struct {
      const char* label;
      int width, height;
    } windows[] = {{"preloader", 400, 300}, {"small", 320, 240}, {"full", screen.width, screen.height}};
    for (const auto& w : windows) {
      const std::string label = w.label;
      if (label != "preloader") {
        // Each window alone on the screen: the one before hides.
        ASSERT_TRUE(hide(label == "small" ? "preloader" : "small"));
        ASSERT_TRUE(make_window(label, label == "full" ? 800 : w.width, label == "full" ? 600 : w.height));
      }
      if (label == "full") {
        ASSERT_TRUE(on_main(shell, [&] { return shell.set_fullscreen("full", true).has_value(); }).value_or(false));
      }
      const unsigned long id = window_id(shell, label);
      ASSERT_TRUE(eventually([&] {
        const auto info = window_info(id);
        return offline(label) && info && info->viewable && info->width == w.width && info->height == w.height;
      })) << label;
      const std::string file = std::string(FAIRWIND_BINARY_DIR) + "/offline-page-" + std::to_string(w.width) + "x" +
                               std::to_string(w.height) + ".png";
      // The page paints a moment after it has loaded.
      Shot shot;
      eventually([&] { return (shot = screenshot(shell, id, file)).problem().empty(); }, 10s);
      EXPECT_EQ(shot.problem(), "") << label << " (" << file << ")";
    }
  });
}

// The program starts while its back end is down; the back end comes up and
// serves its pages, but answers HEAD "501 Not Implemented" as a server that
// implements GET alone does (Python's http.server). The loading window's page
// loads by itself all the same, and the main window follows.
//
// The real program loads the compiled-in test back end, on a fixed loopback
// port: run under the lock the end-to-end tests take.
using OfflinePageOnTestBackEnd = OnTestBackEnd;

TEST_F(OfflinePageOnTestBackEnd, ABackEndThatServesItsPagesWithGetAloneEndsTheOfflinePage) {
  Reports reports;
  {
    PageServer nobody_yet("127.0.0.1", reports, {}, port_);
    ASSERT_TRUE(nobody_yet.listening()) << "port " << port_ << " is not free: run under the lock";
  }
  ProgramHome home("get-alone");
  ProgramRun program(home);
  ASSERT_TRUE(program.wait_for("the offline page shows", 60s)) << program.err();

  PageServer back_end("127.0.0.1", reports, {}, port_);
  ASSERT_TRUE(back_end.listening());
  back_end.answer_head_with(501);
  EXPECT_TRUE(reports.wait_for("main:ready", 1, 60s)) << reports.all();
  EXPECT_EQ(program.stop(), 0);
  EXPECT_EQ(program.err().find("(501 Not Implemented)"), std::string::npos) << program.err();
}

}  // namespace
}  // namespace fairwind::gui
