// The resources group: a page lets go of an object it made.
#include "platform/linux/builtin_commands.hpp"

namespace fairwind {

Answer LinuxShell::Builtins::resources(LinuxShell& shell, const BuiltinCall& call) {
  return serve_resources(call, shell.builtins_->objects);
}

}  // namespace fairwind
