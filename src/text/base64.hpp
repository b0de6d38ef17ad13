// Standard Base64 with padding (RFC 4648 section 4), the form of HTTP Basic
// authorisation, signature files and content-security-policy digests.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace fairwind {

std::string base64_encode(std::string_view bytes);

// Refuses anything but the standard alphabet with correct padding.
[[nodiscard]] std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace fairwind
