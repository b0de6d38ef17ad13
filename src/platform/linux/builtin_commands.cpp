// The table of the shell's own command groups and what they share.
#include "platform/linux/builtin_commands.hpp"

#include <fmt/format.h>
#include <exception>

#include "builtins/tray.hpp"
#include "builtins/webview.hpp"
#include "builtins/window.hpp"
#include "image/image_decode.hpp"

namespace fairwind {
namespace {

// Each group's declared table paired with its GTK handler; builtin_groups and the constructor both
// walk this array, so a group added here is both listed for pages and registered in the table.
constexpr std::pair<const CommandGroup*, LinuxShell::Builtins::Group> kGroups[] = {
    {&app_info::kAppGroup, &LinuxShell::Builtins::app},
    {&images::kImageGroup, &LinuxShell::Builtins::image},
    {&menus::kMenuGroup, &LinuxShell::Builtins::menu},
    {&paths::kPathGroup, &LinuxShell::Builtins::path},
    {&kResourcesGroup, &LinuxShell::Builtins::resources},
    {&tray_group::kTrayGroup, &LinuxShell::Builtins::tray},
    {&webview_group::kWebviewGroup, &LinuxShell::Builtins::webview},
    {&window_group::kWindowGroup, &LinuxShell::Builtins::window},
};

}  // namespace

namespace linux_shell {

std::vector<const CommandGroup*> builtin_groups() {
  std::vector<const CommandGroup*> groups;
  // Only the declared tables are kept, in kGroups order; the handlers stay behind.
  for (const auto& [declared, group] : kGroups) groups.push_back(declared);
  return groups;
}

}  // namespace linux_shell

LinuxShell::Builtins::Builtins(LinuxShell& shell) {
  app_facts = linux_shell::app_facts(shell.context_);
  folders = linux_shell::system_folders(shell.context_.config.identifier);
  image_sources = {&images::decode_image, linux_shell::resource_folders(shell.context_.config.identifier)};
  menus = std::make_unique<Menus>(shell);

  // Each handler captures the shell by reference and its group pointer by value, so one lambda
  // shape serves all eight groups.
  for (const auto& [declared, group] : kGroups) {
    table.register_plugin(
        std::string(declared->name),
        [&shell, group](Shell&, const PageCaller& caller, std::string_view command, Invocation invocation) {
          // The arguments are shared, never copied: they may be a picture's
          // pixels.
          auto args = std::make_shared<const nlohmann::json>(std::move(invocation.payload));
          // The command is copied out of its string_view and the invocation captured by value,
          // because run may be posted and execute after the caller's buffers are gone.
          auto run = [&shell, group, caller, command = std::string(command), invocation, args] {
            try {
              // An exception from a group becomes a rejection carrying the call's name, e.g. name
              // "window" with error "bad" gives "command window failed: bad".
              invocation.answer(group(shell, BuiltinCall{caller, invocation.name, command, *args}));
            } catch (const std::exception& error) {
              invocation.reject(fmt::format("command {} failed: {}", invocation.name, error.what()));
            }
          };
          // Pages call on the main thread; anyone else is served there too.
          if (shell.on_main_thread())
            run();
          else if (!shell.post_main(run))
            invocation.reject("the event loop has stopped");
        });
  }
}

LinuxShell::Builtins::~Builtins() {
  // Menus on screen refer to the objects; they go first.
  menus.reset();
}

// The page's app listeners go first, then its menus (which redraws the bars), and only then what
// it made, matching the destructor's rule that menus let go before the objects.
void LinuxShell::Builtins::page_gone(std::string_view webview) {
  app_listeners.clear(webview);
  menus->page_gone(webview);
  objects.close_page(webview);
}

std::expected<LinuxShell::NativeWindow*, std::string> LinuxShell::Builtins::target(LinuxShell& shell,
                                                                                   const BuiltinCall& call) {
  auto label = call.optional_arg<std::string>("label");
  if (!label) return std::unexpected(label.error());
  // A malformed "label" is an error; an absent one falls back to the calling page's window label.
  const std::string& name = label->has_value() ? **label : call.caller.window_label;
  NativeWindow* w = shell.find(name);
  if (w == nullptr) return std::unexpected(linux_shell::not_found(name));
  return w;
}

namespace linux_shell {

// GTK's reported factor is clamped to at least 1, so a report of 0 still yields 1 and never zeroes
// a size.
int scale_of(const LinuxShell::NativeWindow& w) { return std::max(1, gtk_widget_get_scale_factor(w.window)); }

}  // namespace linux_shell
}  // namespace fairwind
