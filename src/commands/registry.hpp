// The command registry: the single entry point of the pages' commands.
#pragma once

#include "platform/shell.hpp"

namespace fairwind {

// True when `invocation` names one of the program's commands; the command
// then answers it exactly once.
bool handle_invocation(Shell& shell, Invocation invocation);

}  // namespace fairwind
