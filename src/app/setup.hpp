// The set-up step the shell runs once on its main thread when the loop starts.
#pragma once

#include "platform/shell.hpp"

namespace fairwind {

Status setup_app(Shell& shell, SharedStateHandle state);

}  // namespace fairwind
