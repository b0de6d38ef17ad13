// Request paths on the application's own origin, answered from the embedded
// files.
#include "assets/assets.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fairwind::EmbeddedAssets assets = fairwind::embedded_assets();
  const auto path = fairwind::fuzz::text_of(data, size);
  const std::string key = fairwind::asset_key_for_request(path);
  fairwind::fuzz::require(key.starts_with('/'));
  (void)fairwind::asset_mime_type(key);
  // A path that names no file falls back to the loader page: every request is answered.
  fairwind::fuzz::require(fairwind::serve_asset(assets, "default-src 'self'", path).has_value());
  return 0;
}
