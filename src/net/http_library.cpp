/*
 * Asks curl::open whether libcurl is usable, returning its error text as the reason when not.
 */
#include "net/http_library.hpp"

#include "net/curl_library.hpp"

namespace fairwind {

std::optional<std::string> http_library_missing() {
  auto opened = curl::open();
  if (opened) return std::nullopt;
  return std::move(opened.error());
}

}  // namespace fairwind
