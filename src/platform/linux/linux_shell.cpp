#include "platform/linux/linux_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include "log/fatal.hpp"

namespace fairwind {
namespace {


Status not_available(std::string_view what) {
  return std::unexpected(std::string(what) + " is not available in this build");
}

gboolean run_posted(gpointer data) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
  (*fn)();
  return G_SOURCE_REMOVE;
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

LinuxShell::LinuxShell(AppContext context, SharedStateHandle state, InvokeHandler invoke,
                       std::vector<PluginSpec> plugins)
    : context_(std::move(context)),
      state_(std::move(state)),
      invoke_(std::move(invoke)),
      plugins_(std::move(plugins)) {}

LinuxShell::~LinuxShell() { pool_.shutdown(); }

Status LinuxShell::create_window(const WindowSettings&) { return not_available("creating windows"); }
bool LinuxShell::has_window(std::string_view) const { return false; }
Status LinuxShell::show(std::string_view label) { return std::unexpected("window not found: " + std::string(label)); }
Status LinuxShell::hide(std::string_view label) { return std::unexpected("window not found: " + std::string(label)); }
Status LinuxShell::focus(std::string_view label) { return std::unexpected("window not found: " + std::string(label)); }
Status LinuxShell::close(std::string_view label) { return std::unexpected("window not found: " + std::string(label)); }
Status LinuxShell::center(std::string_view label) { return std::unexpected("window not found: " + std::string(label)); }
std::expected<bool, std::string> LinuxShell::is_fullscreen(std::string_view label) {
  return std::unexpected("window not found: " + std::string(label));
}
Status LinuxShell::set_fullscreen(std::string_view label, bool) {
  return std::unexpected("window not found: " + std::string(label));
}
Status LinuxShell::set_ignore_cursor_events(std::string_view label, bool) {
  return std::unexpected("window not found: " + std::string(label));
}
Status LinuxShell::set_skip_taskbar(std::string_view label, bool) {
  return std::unexpected("window not found: " + std::string(label));
}
Status LinuxShell::set_position(std::string_view label, LogicalPosition) {
  return std::unexpected("window not found: " + std::string(label));
}
Status LinuxShell::set_size(std::string_view label, LogicalSize) {
  return std::unexpected("window not found: " + std::string(label));
}
Status LinuxShell::set_always_on_top(std::string_view label, bool) {
  return std::unexpected("window not found: " + std::string(label));
}
std::expected<std::optional<MonitorInfo>, std::string> LinuxShell::current_monitor(std::string_view label) {
  return std::unexpected("window not found: " + std::string(label));
}
Status LinuxShell::eval(std::string_view label, std::string_view) {
  return std::unexpected("window not found: " + std::string(label));
}

Status LinuxShell::emit(std::string_view event, const nlohmann::json& payload) {
  std::vector<EventHandler> handlers;
  {
    std::lock_guard lock(listeners_mutex_);
    for (auto& [id, entry] : listeners_)
      if (entry.first == event) handlers.push_back(entry.second);
  }
  for (auto& handler : handlers)
    if (!post_main([handler, payload] { handler(payload); })) return std::unexpected("the shell is closing");
  return {};
}

ListenerId LinuxShell::listen(std::string event, EventHandler handler) {
  std::lock_guard lock(listeners_mutex_);
  const ListenerId id = next_listener_++;
  listeners_.emplace(id, std::make_pair(std::move(event), std::move(handler)));
  return id;
}

void LinuxShell::unlisten(ListenerId id) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.erase(id);
}

bool LinuxShell::post_main(std::function<void()> fn) {
  if (closing_.load()) return false;
  auto* boxed = new std::function<void()>(std::move(fn));  // owned by run_posted
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, boxed, nullptr);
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
  g_main_context_invoke(nullptr, [](gpointer) -> gboolean {
    if (gtk_main_level() > 0) gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

Status LinuxShell::create_tray(TraySpec) { return not_available("the tray icon"); }
Status LinuxShell::register_global_shortcut(Shortcut, ShortcutHandler) { return not_available("global shortcuts"); }
Status LinuxShell::notify(std::string_view, std::string_view) { return not_available("notifications"); }

int LinuxShell::run(const SetupHook& setup) {
  g_unix_signal_add(SIGTERM, on_terminate_signal, this);
  g_unix_signal_add(SIGINT, on_terminate_signal, this);
  struct SetupCall {
    LinuxShell* shell;
    const SetupHook* hook;
  } call{this, &setup};
  g_idle_add_full(G_PRIORITY_HIGH, [](gpointer data) -> gboolean {
    auto* c = static_cast<SetupCall*>(data);
    if (*c->hook) {
      if (auto status = (*c->hook)(*c->shell); !status) fatal_exit("error while running Fairwind setup: " + status.error());
    }
    return G_SOURCE_REMOVE;
  }, &call, nullptr);
  if (!closing_.load()) gtk_main();
  closing_.store(true);
  return exit_code_.load();
}

std::expected<std::unique_ptr<Application>, std::string> LinuxShellBuilder::build(AppContext context) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("failed to initialise GTK: no display available");
  auto shell = std::make_unique<LinuxShell>(std::move(context), std::move(state_), std::move(invoke_),
                                            std::move(plugins_));
  return std::make_unique<LinuxApplication>(std::move(shell), std::move(setup_));
}

}  // namespace fairwind
