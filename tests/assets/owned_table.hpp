// Small tables built at test time, for cases the compiled-in table cannot
// show (two style elements, a corrupted stream, a policy without a directive).
#pragma once

#include <brotli/encode.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets/assets.hpp"

namespace fairwind::testing {

// Compresses at the default quality and window into a buffer sized to the encoder's worst case
// plus a margin, then shrinks it to the size the encoder reports. Failure throws instead of
// returning empty bytes.
inline std::vector<std::uint8_t> brotli_compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                             reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data())) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// Owns every byte the EmbeddedAssets record refers to; keep it alive while
// the record is used.
class OwnedTable {
 public:
  // Files are given already compressed, so a test can store broken streams.
  OwnedTable(std::map<std::string, std::vector<std::uint8_t>> files,
             std::map<std::string, std::vector<std::string>> page_hashes, std::vector<std::string> script_hashes) {
    // Map iteration is in sorted key order, so the k-th key, its bytes, its page key and its hash
    // list all share index k. The layouts below refer back through that index.
    for (auto& [path, bytes] : files) {
      file_keys_.push_back(path);
      file_bytes_.push_back(std::move(bytes));
    }
    for (auto& [path, hashes] : page_hashes) {
      page_keys_.push_back(path);
      page_sources_.push_back(std::move(hashes));
    }
    script_sources_ = std::move(script_hashes);

    // Hash records are made from the strings now held in the members, not from the moved-from
    // arguments.
    for (const auto& source : script_sources_) script_hashes_.push_back({CspHashKind::Script, source});
    for (const auto& sources : page_sources_) {
      auto& list = page_hash_lists_.emplace_back();
      for (const auto& source : sources) list.push_back({CspHashKind::Script, source});
    }

    // Both layouts are searched starting from seed 1; layout throws if none can be built, for
    // example on duplicate keys.
    files_layout_ = layout(file_keys_);
    pages_layout_ = layout(page_keys_);
    // slot_to_key[s] is the index of the key placed at slot s, so entries are pushed in slot
    // order. With keys {"/a", "/b"} and slot_to_key {1, 0}, entry 0 is "/b".
    for (const std::size_t k : files_layout_.slot_to_key) file_entries_.push_back({file_keys_[k], file_bytes_[k]});
    for (const std::size_t k : pages_layout_.slot_to_key) page_entries_.push_back({page_keys_[k], page_hash_lists_[k]});
  }

  // For tests that start from plain text: each file is Brotli-compressed first, and page and
  // script hashes default to none.
  static OwnedTable of_texts(const std::map<std::string, std::string>& texts,
                             std::map<std::string, std::vector<std::string>> page_hashes = {},
                             std::vector<std::string> script_hashes = {}) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& [path, text] : texts) files[path] = brotli_compress(text);
    return OwnedTable(std::move(files), std::move(page_hashes), std::move(script_hashes));
  }

  // Copying is deleted because the page entries hold spans into page_hash_lists_, which a copy
  // would still point into. of_texts returns a prvalue, so guaranteed copy elision still lets it
  // build one.
  OwnedTable(const OwnedTable&) = delete;
  OwnedTable& operator=(const OwnedTable&) = delete;

  // Each call assembles a new EmbeddedAssets from the stored layouts and entry vectors, with
  // script_hashes_ as the global hash list for every page.
  EmbeddedAssets assets() const {
    return {AssetTable{files_layout_.hash_key, files_layout_.displacements, file_entries_}, script_hashes_,
            PageHashTable{pages_layout_.hash_key, pages_layout_.displacements, page_entries_}};
  }

 private:
  static PerfectHashLayout layout(const std::vector<std::string>& keys) {
    auto built = build_perfect_hash(keys, 1);
    if (!built) throw std::runtime_error(built.error());
    return *built;
  }

  // Keys, bytes and page hash lists are kept in sorted key order; file_entries_ and page_entries_
  // hold the same data in slot order.
  std::vector<std::string> file_keys_, page_keys_, script_sources_;
  std::vector<std::vector<std::uint8_t>> file_bytes_;
  std::vector<std::vector<std::string>> page_sources_;
  std::vector<CspHash> script_hashes_;
  std::vector<std::vector<CspHash>> page_hash_lists_;
  PerfectHashLayout files_layout_, pages_layout_;
  std::vector<PerfectHashEntry<AssetBytes>> file_entries_;
  std::vector<PerfectHashEntry<std::span<const CspHash>>> page_entries_;
};

}  // namespace fairwind::testing
