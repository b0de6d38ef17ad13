// The access rule of the built-in commands as the page bridge applies it.
#pragma once

#include <functional>
#include <string_view>

#include "platform/shell.hpp"

namespace fairwind {

struct AccessControl;

// Refused calls get the error text.
using AccessCheck = std::function<Status(std::string_view command_key, std::string_view window_label,
                                         std::string_view webview_label, std::string_view page_url, bool local_origin)>;

// The rule over the program's permission data, which must outlive it.
AccessCheck program_access_check(const AccessControl& access);
// The same over the compiled-in data.
AccessCheck compiled_in_access_check();

// The compiled-in permission data, built once per process.
[[nodiscard]] const AccessControl& compiled_in_access();

}  // namespace fairwind
