// The Linux shell's global shortcuts: keys grabbed on the X server through
// keybinder, for the whole session.
#include <gtk/gtk.h>
#include <keybinder.h>

#include "platform/linux/shell_parts.hpp"
#include "platform/linux/x11.hpp"

namespace fairwind {
namespace {

void on_shortcut(const char*, void* data) {
  auto* bound = static_cast<std::pair<Shortcut, ShortcutHandler>*>(data);
  // The X server reports only the press of a grabbed key to this service.
  if (bound->second) bound->second(bound->first, ShortcutState::Pressed);
}

}  // namespace

LinuxShell::Shortcuts::~Shortcuts() {
  for (const auto& key : bound) keybinder_unbind(key->first.key.c_str(), on_shortcut);
}

Status LinuxShell::register_global_shortcut(Shortcut shortcut, ShortcutHandler handler) {
  if (!on_main_thread()) return std::unexpected("global shortcuts are registered on the main thread");
  if (shortcut.modifiers != 0) return std::unexpected("shortcuts with modifier keys are not supported");
  if (!x11::is_x11_display(gdk_display_get_default()))
    return std::unexpected("system-wide shortcuts need an X11 session");
  if (!shortcuts_->initialised) {
    keybinder_init();
    shortcuts_->initialised = true;
  }
  auto bound = std::make_unique<std::pair<Shortcut, ShortcutHandler>>(shortcut, std::move(handler));
  if (!keybinder_bind(shortcut.key.c_str(), on_shortcut, bound.get()))
    return std::unexpected(shortcut.key + " is taken by another program or cannot be grabbed");
  shortcuts_->bound.push_back(std::move(bound));
  return {};
}

}  // namespace fairwind
