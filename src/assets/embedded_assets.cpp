/*
 * Serves the embedded files by looking each path up in the perfect-hash table and Brotli-decoding
 * its bytes on every call; nothing is cached. Policy hashes are the global script hashes followed
 * by the page's own.
 */
#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "assets/assets.hpp"

namespace fairwind {

// The table is constant data, so there is nothing to prepare.
void EmbeddedAssets::setup(Shell&) const {}

std::optional<std::string> EmbeddedAssets::get(std::string_view path) const {
  const AssetBytes* bytes = files.find(path);
  if (bytes == nullptr) return std::nullopt;
  return brotli_decode(*bytes);
}

std::span<const PerfectHashEntry<AssetBytes>> EmbeddedAssets::iter() const { return files.entries; }

std::vector<CspHash> EmbeddedAssets::csp_hashes(std::string_view page_path) const {
  // The global hashes come first and keep their order; a page not in the table gets only these.
  std::vector<CspHash> hashes(script_hashes.begin(), script_hashes.end());
  if (const auto* own = page_hashes.find(page_path)) hashes.insert(hashes.end(), own->begin(), own->end());
  return hashes;
}

std::optional<std::string> brotli_decode(AssetBytes compressed) {
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  // The first guess at the output size is the input size, at least 1 so that the decoder always
  // has room; empty input starts with one byte.
  std::string out(std::max<std::size_t>(compressed.size(), 1), '\0');
  std::size_t written = 0;
  for (;;) {
    std::size_t available_out = out.size() - written;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Resizing keeps the bytes already decoded, so the count is worked out again from the space
    // left.
    written = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // A complete stream followed by stray bytes is rejected, not cut short.
        if (available_in != 0) return std::nullopt;
        out.resize(written);
        return out;
      // The buffer doubles until the stream fits: a 100-byte input tries 100, then 200, then 400
      // bytes, and so on.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: out.resize(out.size() * 2); break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream ends early
      case BROTLI_DECODER_RESULT_ERROR: return std::nullopt;
    }
  }
}

}  // namespace fairwind
