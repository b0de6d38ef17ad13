// Perfect-hash maps of compile-time keys: the lookup that the running program
// does and the search that the asset generator does when it builds a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fairwind {

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
  bool operator==(const Displacement&) const = default;
};

struct SipHash128 {
  std::uint64_t h1 = 0;
  std::uint64_t h2 = 0;
};

// SipHash-1-3 with the 128-bit output, keyed by (k0, k1), over the bytes alone.
SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

// The three numbers a key contributes to its slot: g picks the displacement
// pair, f1 and f2 are displaced by it.
struct KeyHashes {
  std::uint32_t g = 0;
  std::uint32_t f1 = 0;
  std::uint32_t f2 = 0;
};
KeyHashes key_hashes(std::uint64_t hash_key, std::string_view key);

// The slot a key occupies if present; absent when there are no pairs or no
// entries. Arithmetic wraps at 2^32 before the final reduction.
std::optional<std::size_t> perfect_hash_slot(std::uint64_t hash_key, std::span<const Displacement> displacements,
                                             std::size_t entry_count, std::string_view key);

// A table layout found for a set of keys: slot_to_key[s] is the index (into
// the keys given) of the key stored at slot s.
struct PerfectHashLayout {
  std::uint64_t hash_key = 0;
  std::vector<Displacement> displacements;
  std::vector<std::size_t> slot_to_key;
};

// One attempt with one hash key; absent when no displacement pair fits some
// bucket. Buckets are placed largest first, and within a bucket the pairs are
// tried with d1 then d2 counting up from 0, so the result depends only on the
// keys, their order and the hash key.
std::optional<PerfectHashLayout> try_perfect_hash(std::span<const std::string> keys, std::uint64_t hash_key);

// Tries first_key, then further keys of a fixed sequence, until one yields a
// layout. Fails on duplicate keys, or when no key of the sequence works.
[[nodiscard]] std::expected<PerfectHashLayout, std::string> build_perfect_hash(std::span<const std::string> keys,
                                                                               std::uint64_t first_key);

}  // namespace fairwind
