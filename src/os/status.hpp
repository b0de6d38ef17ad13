// The result of a step that either works or says why not, in a sentence fit
// for a log line or a page.
#pragma once

#include <expected>
#include <string>

namespace fairwind {

using Status = std::expected<void, std::string>;

}  // namespace fairwind
