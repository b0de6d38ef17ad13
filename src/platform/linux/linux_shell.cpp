// The Linux shell's life and loop: made by the builder, the GTK main loop on
// the main thread with its set-up call and signal handlers, work posted to it
// or spawned on the pool, notifications and addresses opened for pages. The
// windows, the page bridge's wiring, the tray and the keys have files of
// their own.
#include "platform/linux/linux_shell.hpp"

#include <dlfcn.h>
#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <vector>

#include "fairwind/settings.hpp"
#include "log/fatal.hpp"
#include "log/log.hpp"
#include "os/known_folders.hpp"
#include "os/private_folder.hpp"
#include "platform/linux/builtin_commands.hpp"
#include "platform/linux/library_log.hpp"
#include "platform/linux/shell_parts.hpp"
#include "platform/linux/web_process_folder.hpp"

namespace fairwind {
namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

sigset_t quit_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// The program shows a few pages of one web app: caches sized for a document
// viewer, and web and network processes that give memory back once they grow
// past what such pages need. They check their size at the engine's own pace
// (every 30 s): checking every 5 s woke both processes to read their whole
// memory map, some 0.4% of a core while idle, and saved no memory on these
// pages (bench/footprint.sh measured the same resident pages either way).
constexpr unsigned kWebProcessMemoryLimitMb = 160;

// The engine also runs a thread in the program that reads the system's memory
// figures one byte per read call (some 1,500 reads every 10 s) and wakes every
// 1 to 5 s, to pass a system-wide shortage on to the web processes. Those
// already give memory back past their own limit above, so the program does
// without it: idle, it was half of the program's wake-ups and a third of its
// CPU time. The engine reads the switch when the first context is made; it is
// gone again before the web processes and anything else the program starts
// see it, and a value the user set is left alone.
class SystemMemoryMonitorOff {
 public:
  SystemMemoryMonitorOff() : set_(g_getenv(kName) == nullptr) {
    if (set_) g_setenv(kName, "1", TRUE);
  }
  ~SystemMemoryMonitorOff() {
    if (set_) g_unsetenv(kName);
  }
  SystemMemoryMonitorOff(const SystemMemoryMonitorOff&) = delete;
  SystemMemoryMonitorOff& operator=(const SystemMemoryMonitorOff&) = delete;

 private:
  static constexpr const char* kName = "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR";
  bool set_;
};

// Each new web process loads the navigation guard. Without it the windows
// still stop a foreign page, only after its request went out.
void on_initialize_web_process(WebKitWebContext* context, gpointer) {
  static const auto folder = [] {
    auto found = linux_shell::web_process_folder();
    if (!found)
      log::warn(linux_shell::kTarget,
                "the web processes run without the navigation guard ({}): a page's script navigation to another "
                "address is stopped only once it is answered",
                found.error());
    return found;
  }();
  if (folder) webkit_web_context_set_web_extensions_directory(context, folder->c_str());
}

// The engine's folder of one kind (databases and local storage, or caches),
// a folder of its own so that nothing else of the program's can name it:
// where the environment says, else in the home folder's default place. One
// that another user made first, or one under a folder others can change,
// would let them read the web app's tokens or put files in its place.
std::expected<std::filesystem::path, std::string> web_engine_folder(std::string_view kind, const char* variable,
                                                                    const char* home_fallback) {
  const auto candidates = xdg_folder_candidates(g_getenv(variable), g_get_home_dir(), home_fallback,
                                                std::filesystem::path(settings::identifier) / "web-engine");
  auto chosen = first_private_folder(candidates);
  if (!chosen)
    return std::unexpected(fmt::format("no private folder for the web engine's {}: {}", kind,
                                       candidates.empty() ? "there is no home folder" : chosen.error()));
  for (std::size_t i = 0; i < chosen->passed_over.size(); ++i)
    log::warn(linux_shell::kTarget, "the web engine's {} is not kept in {} ({}): {} stands in", kind,
              candidates[i].string(), chosen->passed_over[i], chosen->path.string());
  return chosen->path;
}

std::expected<WebEngineFolders, std::string> web_engine_folders() {
  auto data = web_engine_folder("data", "XDG_DATA_HOME", ".local/share");
  if (!data) return std::unexpected(data.error());
  auto cache = web_engine_folder("cache", "XDG_CACHE_HOME", ".cache");
  if (!cache) return std::unexpected(cache.error());
  return WebEngineFolders{std::move(*data), std::move(*cache)};
}

// The web processes get the few patterns their guard decides by, not the
// permission data.
GVariant* navigation_guard_data(const PageOrigins& origins, bool loopback) {
  GVariantBuilder patterns;
  g_variant_builder_init(&patterns, G_VARIANT_TYPE_STRING_ARRAY);
  for (const auto& text : origins.texts()) g_variant_builder_add(&patterns, "s", text.c_str());
  return g_variant_new(linux_shell::kNavigationGuardDataType, &patterns, loopback ? TRUE : FALSE);
}

GObjectPtr<WebKitWebContext> make_web_context(const WebEngineFolders& folders, const PageOrigins& origins) {
  const SystemMemoryMonitorOff no_system_monitor;
  std::unique_ptr<WebKitMemoryPressureSettings, decltype(&webkit_memory_pressure_settings_free)> pressure(
      webkit_memory_pressure_settings_new(), webkit_memory_pressure_settings_free);
  webkit_memory_pressure_settings_set_memory_limit(pressure.get(), kWebProcessMemoryLimitMb);
  // Read when the network process starts, so set before any data manager.
  webkit_website_data_manager_set_memory_pressure_settings(pressure.get());
  const GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", folders.data.c_str(), "base-cache-directory", folders.cache.c_str(), nullptr));
  GObjectPtr<WebKitWebContext> context(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                                      "memory-pressure-settings", pressure.get(), nullptr)));
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_web_extensions_initialization_user_data(
      context.get(), navigation_guard_data(origins, build_trusts_loopback()));
  g_signal_connect(context.get(), "initialize-web-extensions", G_CALLBACK(on_initialize_web_process), nullptr);
  linux_shell::refuse_downloads(context.get());
  return context;
}

gboolean on_terminate_signal(gpointer data) {
  // A session logout or a terminal's Ctrl+C asks the program to end normally.
  static_cast<LinuxShell*>(data)->exit(0);
  return G_SOURCE_CONTINUE;
}

class LinuxApplication final : public Application {
 public:
  LinuxApplication(std::unique_ptr<LinuxShell> shell, SetupHook setup)
      : shell_(std::move(shell)), setup_(std::move(setup)) {}
  Shell& shell() override { return *shell_; }
  int run() override { return shell_->run(setup_); }

 private:
  std::unique_ptr<LinuxShell> shell_;
  SetupHook setup_;
};

}  // namespace

namespace linux_shell {

void post_idle(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), drop_posted);
}

GObjectPtr<GdkPixbuf> pixbuf_of(const RgbaImage& image) {
  if (image.pixels == nullptr || image.width == 0 || image.height == 0 ||
      image.size != static_cast<std::size_t>(image.width) * image.height * 4)
    return nullptr;
  // The pixels are constant data of the program: referred to, not copied.
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_data(image.pixels, GDK_COLORSPACE_RGB, TRUE, 8,
                                                        static_cast<int>(image.width), static_cast<int>(image.height),
                                                        static_cast<int>(image.width * 4), nullptr, nullptr));
}

}  // namespace linux_shell

namespace {

// The pages are drawn without the GPU path, which on a machine without a GPU
// would start a software OpenGL renderer and its threads in the program and
// in each web process; the program's pages, the overlay's transparent one
// included, draw the same without it.
GObjectPtr<WebKitSettings> new_view_settings() {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

// Without a session bus, GLib, the accessibility bridge and every web
// process would each start a bus of their own (dbus-launch, a daemon left
// behind) for nobody to talk to: the panel, the notification server and the
// screen reader all live on the session's bus. So the program says there is
// none, and every part of it that looks for one fails at once instead.
void keep_from_starting_a_session_bus() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return;
  if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat status {};
    if (::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) return;  // found without an address
  }
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
  g_setenv("NO_AT_BRIDGE", "1", FALSE);
  linux_shell::session_bus_disabled_by_us();
}

// The program itself draws nothing with OpenGL: the pages arrive as bitmaps
// (no compositing, no DMA-BUF renderer) and GTK draws the windows with cairo.
// Yet GTK looks for the best OpenGL visuals when it opens the display, and the
// engine opens an EGL display in the program to tell its web processes about
// the GPU; each loads the OpenGL driver, which on a machine without a GPU is a
// software renderer with a whole compiler (some 10 MiB of private pages). So
// GTK opens the display with OpenGL off, and the program loads no EGL driver:
// the EGL library reads where its drivers are once, at the first call, and
// finds none. Both hold for this process only: the variables are gone again
// before the web processes and anything else the program starts see them, and
// a value the user set is left alone.
class OpenGlKeptOut {
 public:
  OpenGlKeptOut() {
    // With the DMA-BUF renderer (a user may ask for it) the program draws
    // the pages' buffers with OpenGL after all.
    const char* dmabuf = g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    if (dmabuf == nullptr || std::string_view(dmabuf) == "0") return;
    if (g_getenv("GDK_GL") == nullptr) {
      g_setenv("GDK_GL", "disable", TRUE);
      unset_gdk_gl_ = true;
    }
    if (g_getenv("__EGL_VENDOR_LIBRARY_DIRS") != nullptr || g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES") != nullptr)
      return;
    using QueryString = const char* (*)(void*, int);
    const auto query = reinterpret_cast<QueryString>(dlsym(RTLD_DEFAULT, "eglQueryString"));
    if (query == nullptr) return;
    constexpr int kEglExtensions = 0x3055;
    g_setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null", TRUE);
    (void)query(nullptr, kEglExtensions);
    g_unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
  }
  ~OpenGlKeptOut() {
    if (unset_gdk_gl_) g_unsetenv("GDK_GL");
  }
  OpenGlKeptOut(const OpenGlKeptOut&) = delete;
  OpenGlKeptOut& operator=(const OpenGlKeptOut&) = delete;

 private:
  bool unset_gdk_gl_ = false;
};

}  // namespace

void block_quit_signals() {
  const sigset_t quit = quit_signals();
  pthread_sigmask(SIG_BLOCK, &quit, nullptr);
}

LinuxShell::LinuxShell(AppContext context, InvokeHandler invoke, std::shared_ptr<PluginHost> plugins,
                       const WebEngineFolders& engine_folders, OfflineRetry retry)
    : context_(std::move(context)),
      main_thread_(std::this_thread::get_id()),
      shortcuts_(std::make_unique<Shortcuts>()),
      web_(std::make_unique<Web>()),
      invoke_(std::move(invoke)),
      access_rule_(context_.access),
      access_(access_rule_.check()),
      plugins_(plugins ? std::move(plugins) : std::make_shared<PluginHost>()),
      retry_(retry) {
  web_->context = make_web_context(engine_folders, access_rule_.origins());
  web_->settings = new_view_settings();
  register_app_scheme();
  builtins_ = std::make_unique<Builtins>(*this);
}

LinuxShell::~LinuxShell() {
  closing_.store(true);
  alive_.reset();
  pool_.shutdown();
  for (const unsigned id : loop_sources_) g_source_remove(id);
  while (!windows_.empty()) gtk_widget_destroy(windows_.begin()->second->window);
  tray_.reset();
  shortcuts_.reset();
  web_.reset();
}

void LinuxShell::set_access_check(AccessCheck access) { access_ = std::move(access); }

Navigation LinuxShell::navigation_to(std::string_view address) const {
  return decide_navigation(address, access_rule_.origins());
}

void LinuxShell::set_uri_opener(std::function<Status(std::string_view)> opener) { uri_opener_ = std::move(opener); }

bool LinuxShell::post_main(std::function<void()> fn) {
  if (closing_.load()) return false;
  linux_shell::post_idle([alive = std::weak_ptr<int>(alive_), fn = std::move(fn)] {
    if (alive.lock()) fn();
  });
  return true;
}

void LinuxShell::spawn(std::function<void()> fn) { pool_.spawn(std::move(fn)); }

void LinuxShell::spawn_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  pool_.spawn_after(delay, std::move(fn));
}

void LinuxShell::exit(int code) {
  if (closing_.exchange(true)) return;
  exit_code_.store(code);
  // gtk_main_quit must run on the main thread.
  linux_shell::post_idle([] {
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

Status LinuxShell::notify(std::string_view title, std::string_view body) {
  std::lock_guard lock(notify_mutex_);
  if (!notify_is_initted() && !notify_init("Fairwind"))
    return std::unexpected("desktop notifications are not available");
  const std::string title_text(title);
  const std::string body_text(body);
  const GObjectPtr<NotifyNotification> notification(
      notify_notification_new(title_text.c_str(), body_text.c_str(), nullptr));
  GErrorOwner error;
  if (!notify_notification_show(notification.get(), error.out()))
    return std::unexpected(error.message("the notification could not be shown"));
  return {};
}

Status LinuxShell::open_uri(std::string_view uri) {
  if (uri_opener_) return uri_opener_(uri);
  const std::string text(uri);
  GErrorOwner error;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, error.out()))
    return std::unexpected(error.message("no program opens this address"));
  return {};
}

int LinuxShell::run(const SetupHook& setup) {
  loop_sources_.push_back(g_unix_signal_add(SIGTERM, on_terminate_signal, this));
  loop_sources_.push_back(g_unix_signal_add(SIGINT, on_terminate_signal, this));
  // From here the loop takes the quit signals: one that came during start-up
  // (blocked until now) is delivered at once and ends the loop as soon as it
  // runs. Programs started from this thread later start with them unblocked.
  const sigset_t quit = quit_signals();
  pthread_sigmask(SIG_UNBLOCK, &quit, nullptr);
  struct SetupCall {
    LinuxShell* shell;
    const SetupHook* hook;
  } call{this, &setup};
  setup_source_ = g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<SetupCall*>(data);
        c->shell->setup_source_ = 0;
        if (*c->hook) {
          if (auto status = (*c->hook)(*c->shell); !status)
            fatal_exit("error while running Fairwind setup: " + status.error());
        }
        return G_SOURCE_REMOVE;
      },
      &call, nullptr);
  if (!closing_.load()) gtk_main();
  closing_.store(true);
  // The windows still exist: what they looked like is kept for the next run.
  plugins_->program_exiting(*this);
  // The set-up call lives on this frame: it must not run after the loop.
  if (setup_source_ != 0) g_source_remove(setup_source_);
  setup_source_ = 0;
  return exit_code_.load();
}

std::expected<std::unique_ptr<Application>, std::string> LinuxShellBuilder::build(AppContext context) {
  static std::once_flag named;
  std::call_once(named, [] {
    // Before the libraries say anything: a player's standard error holds
    // the program's records only, theirs among them at the level chosen.
    linux_shell::route_library_logs();
    g_set_prgname(settings::identifier);
    g_set_application_name("Fairwind");
    // Set while no other thread runs, before GTK and the engine read them.
    keep_from_starting_a_session_bus();
    // The pages are drawn without compositing (see new_view_settings), so
    // the engine's GPU renderer of composited pages, which starts a software
    // OpenGL renderer and its threads where there is no GPU, has nothing to do.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  });
  // Known before anything starts: without them the program does not run.
  const auto engine_folders = web_engine_folders();
  if (!engine_folders) return std::unexpected(engine_folders.error());
  {
    const OpenGlKeptOut no_opengl;
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("failed to initialise GTK: no display available");
  }
  auto shell = std::make_unique<LinuxShell>(std::move(context), std::move(invoke_), std::move(plugins_),
                                            *engine_folders, retry_);
  return std::make_unique<LinuxApplication>(std::move(shell), std::move(setup_));
}

}  // namespace fairwind
