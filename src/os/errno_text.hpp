// The system's sentence for an errno value, for error texts and log lines.
#pragma once

#include <string>

namespace fairwind {

std::string errno_text(int error);

// "<sentence> (os error <n>)": the number too, where a report may need it.
std::string errno_text_with_code(int error);

}  // namespace fairwind
