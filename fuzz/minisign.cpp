// Minisign public keys and signatures, as text and in their Base64 form; a
// signature that parses is checked over the text "package" against the key of
// the seed corpus, whose signature of it verifies.
#include "update/minisign.hpp"
#include "fuzz_input.hpp"
#include "text/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto key =
      fairwind::MinisignPublicKey::parse("RWQm65mXsW8QkKUy9jEEnoi3byQRbh7bpBm7yzJJugOIXBEOJBww3rFd");
  fairwind::fuzz::require(key.has_value());
  const auto text = fairwind::fuzz::text_of(data, size);
  (void)fairwind::MinisignPublicKey::parse(text);
  (void)fairwind::MinisignPublicKey::from_base64(text);
  (void)fairwind::base64_decode(text);
  for (const auto& signature :
       {fairwind::MinisignSignature::parse(text), fairwind::MinisignSignature::from_base64(text)}) {
    if (signature) (void)fairwind::verify_minisign(*key, *signature, "package");
  }
  return 0;
}
