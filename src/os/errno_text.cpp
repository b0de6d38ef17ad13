/*
 * Turns an errno value into strerror's text, optionally followed by the number itself.
 */
#include "os/errno_text.hpp"

#include <cstring>

namespace fairwind {

std::string errno_text(int error) { return std::strerror(error); }

std::string errno_text_with_code(int error) { return errno_text(error) + " (os error " + std::to_string(error) + ")"; }

}  // namespace fairwind
