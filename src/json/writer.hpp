// Compact JSON text with the program's own number and text rules. Objects
// built at run time are nlohmann::json values, whose keys come out in byte
// order; records with a declaration order have writers of their own that use
// the same helpers.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fairwind::json {

// A JSON string: quotation mark and backslash escaped, control characters as
// short or \u escapes, everything else as UTF-8. Bytes that are not valid
// UTF-8 become U+FFFD, so the output is always valid JSON.
void append_string(std::string& out, std::string_view text);

// Any value: unsigned and signed integers in decimal, floats by
// append_double, objects with their keys in byte order, no white space.
void append_value(std::string& out, const nlohmann::json& value);
std::string to_text(const nlohmann::json& value);

}  // namespace fairwind::json
