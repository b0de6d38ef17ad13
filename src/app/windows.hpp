// The window sequence: the preloader opens at set-up; when its page says it is
// ready, the main window follows and the preloader closes; a little later the
// hidden, click-through overlay window is made. Window work runs on the main
// thread; every wait is a timer of the task pool.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "shell/shell.hpp"
#include "shell/window_labels.hpp"

namespace fairwind {

inline constexpr std::string_view kPreloaderReadyEvent = "preloader:ready";

inline constexpr std::chrono::milliseconds kPreloaderCloseDelay{150};
inline constexpr std::chrono::milliseconds kOverlayDelay{1200};
// The overlay's size when neither the work area nor the main window's
// monitor is known.
inline constexpr LogicalSize kFallbackOverlaySize{1920, 1080};

struct WindowUrls {
  std::string main;
  std::string preloader;
  std::string overlay;
};

// The main window loads the base URL unchanged; the other two append their
// route to the base URL without its trailing "/" characters.
WindowUrls make_window_urls(std::string_view base_url);

WindowSettings preloader_window_settings(std::string url);
WindowSettings main_window_settings(std::string url);
WindowSettings overlay_window_settings(std::string url, LogicalSize size);

// The listener of "preloader:ready", for every occurrence: it only starts
// open_main_after_preloader as a task.
void on_preloader_ready(Shell& shell, const WindowUrls& urls);

// Task: asks for the main window on the main thread, then closes the
// preloader 150 ms later (not when the main window is on screen).
void open_main_after_preloader(Shell& shell, std::string main_url, std::string overlay_url);

// Main thread: creates, shows and focuses "main", then schedules the overlay.
void create_main_window(Shell& shell, const std::string& main_url, const std::string& overlay_url);

// Task: 1.2 s later asks for the overlay window on the main thread.
void create_overlay_later(Shell& shell, std::string overlay_url);

// Main thread: creates the hidden overlay as large as the primary monitor's
// work area (else the main window's monitor), click-through and off the
// taskbar, and logs the size it gave it.
void create_overlay_window(Shell& shell, const std::string& overlay_url);

}  // namespace fairwind
