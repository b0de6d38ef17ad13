#include "app/windows.hpp"

#include <cmath>

#include "log/log.hpp"

namespace fairwind {
namespace {

constexpr std::string_view kTarget = "fairwind_desktop";
constexpr std::string_view kTitle = "Fairwind";

std::string_view without_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return url;
}

// Asks the main thread to close the preloader. A window that is gone already
// (a repeated "ready") is left alone.
void close_preloader(Shell& shell) {
  const bool posted = shell.post_main([&shell] {
    if (!shell.has_window(kPreloaderWindow)) return;
    if (auto closed = shell.close(kPreloaderWindow); !closed)
      log::error(kTarget, "Failed to close preloader: {}", closed.error());
  });
  if (!posted) log::error(kTarget, "Failed to close preloader: {}", "the event loop has stopped");
}

// The shell lays the overlay over the primary monitor's work area, so that is
// its size wherever the shell can tell it.
LogicalSize overlay_size(Shell& shell) {
  if (auto area = shell.work_area_size(); area && area->width > 0 && area->height > 0) return *area;
  if (!shell.has_window(kMainWindow)) return kFallbackOverlaySize;
  auto monitor = shell.current_monitor(kMainWindow);
  if (!monitor || !*monitor) return kFallbackOverlaySize;
  // Physical pixels used as logical ones: on a scaled display the overlay
  // reaches past the screen's right and bottom edges.
  return {static_cast<double>((*monitor)->width), static_cast<double>((*monitor)->height)};
}

}  // namespace

WindowUrls make_window_urls(std::string_view base_url) {
  const std::string trimmed(without_trailing_slashes(base_url));
  return {std::string(base_url), trimmed + "/preloader", trimmed + "/overlay"};
}

WindowSettings preloader_window_settings(std::string url) {
  WindowSettings s;
  s.label = kPreloaderWindow;
  s.url = std::move(url);
  s.title = kTitle;
  s.inner_size = {400, 300};
  s.resizable = false;
  s.decorations = false;
  return s;
}

WindowSettings main_window_settings(std::string url) {
  WindowSettings s;
  s.label = kMainWindow;
  s.url = std::move(url);
  s.title = kTitle;
  s.inner_size = {1280, 800};
  s.min_inner_size = LogicalSize{1280, 800};
  s.resizable = true;
  s.decorations = false;
  s.visible = false;
  return s;
}

WindowSettings overlay_window_settings(std::string url, LogicalSize size) {
  WindowSettings s;
  s.label = kOverlayWindow;
  s.url = std::move(url);
  s.title = "";
  s.inner_size = size;
  s.position = LogicalPosition{0, 0};
  s.resizable = false;
  s.decorations = false;
  s.visible = false;
  s.transparent = true;
  s.always_on_top = true;
  s.fill_work_area = true;
  return s;
}

void on_preloader_ready(Shell& shell, const WindowUrls& urls) {
  shell.spawn([&shell, main_url = urls.main, overlay_url = urls.overlay]() mutable {
    open_main_after_preloader(shell, std::move(main_url), std::move(overlay_url));
  });
}

void open_main_after_preloader(Shell& shell, std::string main_url, std::string overlay_url) {
  // A refused post leaves the program without a main window; nothing else to do.
  (void)shell.post_main([&shell, main_url = std::move(main_url), overlay_url = std::move(overlay_url)] {
    create_main_window(shell, main_url, overlay_url);
  });
  shell.spawn_after(kPreloaderCloseDelay, [&shell] { close_preloader(shell); });
}

void create_main_window(Shell& shell, const std::string& main_url, const std::string& overlay_url) {
  if (auto created = shell.create_window(main_window_settings(main_url)); !created) {
    log::error(kTarget, "Failed to create main window: {}", created.error());
    return;
  }
  // A main window that will not show or take the focus is still the main
  // window: the sequence goes on.
  (void)shell.show(kMainWindow);
  (void)shell.focus(kMainWindow);
  create_overlay_later(shell, overlay_url);
}

void create_overlay_later(Shell& shell, std::string overlay_url) {
  shell.spawn_after(kOverlayDelay, [&shell, overlay_url = std::move(overlay_url)] {
    // A refused post means the program is ending: no overlay is made.
    (void)shell.post_main([&shell, overlay_url] { create_overlay_window(shell, overlay_url); });
  });
}

void create_overlay_window(Shell& shell, const std::string& overlay_url) {
  const LogicalSize size = overlay_size(shell);
  log::info(kTarget, "Overlay: создание окна, размер {}x{}", static_cast<long long>(std::llround(size.width)),
            static_cast<long long>(std::llround(size.height)));
  if (!shell.create_window(overlay_window_settings(overlay_url, size))) return;
  // The overlay stays hidden until a game asks for it; the program goes on
  // without these settings rather than without the overlay.
  (void)shell.set_ignore_cursor_events(kOverlayWindow, true);
  (void)shell.set_skip_taskbar(kOverlayWindow, true);
}

}  // namespace fairwind
