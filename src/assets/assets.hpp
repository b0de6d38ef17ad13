// The embedded front-end files: a constant table of Brotli-compressed files
// keyed by path, with the content-security hashes their pages need, generated
// from dist/ when the program is built.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/perfect_hash.hpp"

namespace fairwind {

class Shell;

enum class CspHashKind { Script, Style };

// One source for a content-security policy: "'sha256-" + Base64 digest + "'".
struct CspHash {
  CspHashKind kind = CspHashKind::Script;
  std::string_view source;
  bool operator==(const CspHash&) const = default;
};

template <typename Value>
struct PerfectHashEntry {
  std::string_view key;
  Value value;
};

// A constant map whose every key sits at the slot its hash names, so a lookup
// probes exactly one slot and compares the key byte for byte.
template <typename Value>
struct PerfectHashMap {
  std::uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::span<const PerfectHashEntry<Value>> entries;

  const Value* find(std::string_view key) const {
    const auto slot = perfect_hash_slot(hash_key, displacements, entries.size(), key);
    if (!slot || entries[*slot].key != key) return nullptr;
    return &entries[*slot].value;
  }
};

using AssetBytes = std::span<const std::uint8_t>;
using AssetTable = PerfectHashMap<AssetBytes>;
using PageHashTable = PerfectHashMap<std::span<const CspHash>>;

// A plain record of references to constant tables; copying it copies no table
// and it owns nothing.
struct EmbeddedAssets {
  // Path ("/index.html") to the file's Brotli-compressed bytes.
  AssetTable files;
  // Hashes that every page's policy lists (the table's whole scripts).
  std::span<const CspHash> script_hashes;
  // Page path to the hashes of that page's inline scripts.
  PageHashTable page_hashes;

  // Called with the application when the shell starts; the table needs no
  // preparation.
  void setup(Shell& app) const;
  // The decoded file; absent when the path is not in the table or its bytes
  // do not decode.
  [[nodiscard]] std::optional<std::string> get(std::string_view path) const;
  // Every entry in slot order, with its compressed bytes.
  std::span<const PerfectHashEntry<AssetBytes>> iter() const;
  // The global hashes followed by the page's own, if the path is a page.
  std::vector<CspHash> csp_hashes(std::string_view page_path) const;
};

// The record filled from the compiled-in tables.
EmbeddedAssets embedded_assets();

// Tokens that stored pages carry where a fresh nonce goes when they are
// served: style elements carry the style token; no stored script carries the
// script token, but a page that does gets nonces for it the same way.
inline constexpr std::string_view kStyleNoncePlaceholder = "FAIRWIND_STYLE_NONCE_";
inline constexpr std::string_view kScriptNoncePlaceholder = "FAIRWIND_SCRIPT_NONCE_";

// What the application's own origin answers for one request.
struct ServedAsset {
  std::string mime_type;
  std::string body;
  // The policy for the response header "Content-Security-Policy"; empty for a
  // file that is not a page, or when no policy is configured.
  std::string content_security_policy;
};

// Answers a request path of the application's own origin from the table; the
// path is only ever a table key. Absent when neither the path nor any of its
// fallbacks is in the table.
std::optional<ServedAsset> serve_asset(const EmbeddedAssets& assets, std::string_view configured_csp,
                                       std::string_view request_path);

// The table key a request path names: query and fragment dropped,
// percent-escapes decoded, a leading "/" ensured.
std::string asset_key_for_request(std::string_view request_path);

// The MIME type served for a path, from its extension.
std::string_view asset_mime_type(std::string_view path);

// Decodes a complete Brotli stream; absent when it is cut short, malformed or
// followed by stray bytes.
[[nodiscard]] std::optional<std::string> brotli_decode(AssetBytes compressed);

}  // namespace fairwind
