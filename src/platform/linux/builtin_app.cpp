// The app group: the program's name, version, identifier and packaging, the
// version of the web engine it shows pages with, and the pages' app-event
// listeners.
#include <fmt/format.h>

#include <cstdlib>

#include "platform/linux/builtin_commands.hpp"

namespace fairwind {

namespace linux_shell {

app_info::AppFacts app_facts(const AppContext& context) {
  return {
      .name = context.config.product_name.value_or(context.package_info.name),
      .version = context.package_info.version.to_string(),
      .identifier = context.config.identifier,
      .bundle_type = app_info::bundle_type_from(std::getenv("APPIMAGE")),
      // The shell is built into the program; what a page can rely on beyond
      // the program's version is the engine behind it.
      .shell_version =
          fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version()),
  };
}

}  // namespace linux_shell

Answer LinuxShell::Builtins::app(LinuxShell& shell, const BuiltinCall& call) {
  return app_info::serve(call, shell.builtins_->app_facts, shell.builtins_->app_listeners);
}

}  // namespace fairwind
