// The table of the shell's own command groups and what they share.
#include "platform/linux/builtin_commands.hpp"

#include <fmt/format.h>

#include <exception>

#include "image/image_decode.hpp"

namespace fairwind {
namespace {

constexpr std::pair<std::string_view, LinuxShell::Builtins::Group> kGroups[] = {
    {"image", &LinuxShell::Builtins::image},
    {"menu", &LinuxShell::Builtins::menu},
    {"resources", &LinuxShell::Builtins::resources},
    {"tray", &LinuxShell::Builtins::tray},
};

}  // namespace

LinuxShell::Builtins::Builtins(LinuxShell& shell) {
  image_sources = {&images::decode_image, linux_shell::resource_folders(shell.context_.config.identifier)};
  menus = std::make_unique<Menus>(shell);

  for (const auto& [name, group] : kGroups) {
    table.register_plugin(std::string(name), [&shell, group](Shell&, const PageCaller& caller, std::string_view command,
                                                             Invocation invocation) {
      auto run = [&shell, group, caller, command = std::string(command), invocation] {
        try {
          invocation.answer(group(shell, BuiltinCall{caller, invocation.name, command, invocation.payload}));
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

void LinuxShell::Builtins::page_gone(std::string_view webview) {
  menus->page_gone(webview);
  objects.close_page(webview);
}

}  // namespace fairwind
