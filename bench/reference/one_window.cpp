// The floor the program's memory is compared with: the smallest program of
// the same web engine that shows one page in one window. bench/footprint.sh
// starts it on the program's own main page, with the engine's defaults and
// with the engine settings the program itself uses (--program-settings).
//
//   bench_one_window [--program-settings] URL
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

// What the program sets before GTK and the engine start (see
// src/platform/linux/linux_shell.cpp): pages drawn as bitmaps without the
// engine's GPU renderer, no OpenGL in this process (GTK's visuals and the
// engine's EGL display both left without a driver), no session bus.
void program_environment() {
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  g_setenv("GDK_GL", "disable", TRUE);
  using QueryString = const char* (*)(void*, int);
  if (const auto query = reinterpret_cast<QueryString>(dlsym(RTLD_DEFAULT, "eglQueryString"))) {
    g_setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null", TRUE);
    (void)query(nullptr, 0x3055);
    g_unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
  }
}

// The program's engine context and view settings: the memory limit of its
// web processes, the system memory monitor off, the document viewer's cache
// and no hardware acceleration.
WebKitWebView* program_view() {
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", TRUE);
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 160);
  webkit_website_data_manager_set_memory_pressure_settings(pressure);
  WebKitWebContext* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  g_unsetenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR");
  webkit_memory_pressure_settings_free(pressure);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
}

}  // namespace

int main(int argc, char** argv) {
  const bool program_settings = argc == 3 && std::strcmp(argv[1], "--program-settings") == 0;
  if (argc != 2 && !program_settings) {
    g_printerr("usage: %s [--program-settings] URL\n", argv[0]);
    return 2;
  }
  if (program_settings) program_environment();
  gtk_init(&argc, &argv);
  if (program_settings) g_unsetenv("GDK_GL");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "One window");
  // With the program's settings, the size of the program's main window: the
  // drawing buffers grow with the window.
  if (program_settings)
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  else
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  GtkWidget* view = program_settings ? GTK_WIDGET(program_view()) : webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[argc - 1]);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
