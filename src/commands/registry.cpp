#include "commands/registry.hpp"

namespace fairwind {

bool handle_invocation(Shell&, Invocation) { return false; }

}  // namespace fairwind
