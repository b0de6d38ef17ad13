#include "app/setup.hpp"

namespace fairwind {

Status setup_app(Shell&, SharedStateHandle) { return {}; }

}  // namespace fairwind
