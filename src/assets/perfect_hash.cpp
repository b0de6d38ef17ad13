/*
 * Builds and queries minimal perfect-hash tables by hash and displace. Each key is hashed with
 * keyed SipHash-1-3 (128-bit output) into three 32-bit numbers: g picks a bucket and its
 * displacement pair, and f1 and f2 with that pair give the slot. The generator groups keys about
 * five to a bucket, places the largest buckets first by searching pairs, and moves to the next
 * hash key of a fixed sequence when a bucket cannot be placed. A lookup repeats only the final
 * arithmetic, so it needs the same hash key, displacement list and entry count that the search
 * produced.
 */
#include "assets/perfect_hash.hpp"

#include <algorithm>
#include <bit>
#include <set>

namespace fairwind {
namespace {

// The four state words of SipHash; round() is one SipRound, and fold() XORs the words into one
// 64-bit output.
struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void rounds(int n) {
    for (int i = 0; i < n; ++i) round();
  }
  std::uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

// Reads n bytes (at most 8) as a little-endian word with the missing high bytes zero: bytes 01 02
// with n=2 give 0x0201, and n=0 gives 0.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{p[i]} << (8 * i);
  return word;
}

// Keys tried after the first one: a Weyl sequence, so every attempt differs
// and the order never depends on anything but the first key.
constexpr std::uint64_t kKeyStep = 0x9e3779b97f4a7c15ULL;
constexpr int kMaxKeyAttempts = 4096;
constexpr std::size_t kKeysPerBucket = 5;

// Computed in uint32_t, so it wraps at 2^32 before the modulo. For d=(1,2), f1=10, f2=5 and 7
// entries: 2+10+5=17, and 17%7=3.
std::uint32_t slot_of(const KeyHashes& h, Displacement d, std::size_t entry_count) {
  const std::uint32_t displaced = d.d2 + h.f1 * d.d1 + h.f2;
  return displaced % static_cast<std::uint32_t>(entry_count);
}

}  // namespace

SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  s.v1 ^= 0xee;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // The byte count rounded down to whole 8-byte words: 13 bytes give 8, leaving 5 bytes for the
  // final word.
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    const std::uint64_t m = load_le(p + i, 8);
    s.v3 ^= m;
    s.round();
    s.v0 ^= m;
  }
  // Final block: the length's low byte in the top byte, the 0 to 7 tail bytes below it. For 13
  // bytes that is 0x0d<<56 over five tail bytes.
  const std::uint64_t last = (std::uint64_t{bytes.size() & 0xff} << 56) | load_le(p + whole, bytes.size() - whole);
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xee;
  s.rounds(3);
  SipHash128 out;
  out.h1 = s.fold();
  s.v1 ^= 0xdd;
  s.rounds(3);
  // h2 comes from three more rounds after h1 was folded, so the two halves differ.
  out.h2 = s.fold();
  return out;
}

KeyHashes key_hashes(std::uint64_t hash_key, std::string_view key) {
  const SipHash128 h = siphash13_128(0, hash_key, key);
  // g is h1's high half, f1 its low half and f2 h2's low half; h2's high half is not used.
  return {static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1), static_cast<std::uint32_t>(h.h2)};
}

std::optional<std::size_t> perfect_hash_slot(std::uint64_t hash_key, std::span<const Displacement> displacements,
                                             std::size_t entry_count, std::string_view key) {
  // Guards both modulos against zero.
  if (displacements.empty() || entry_count == 0) return std::nullopt;
  const KeyHashes h = key_hashes(hash_key, key);
  const Displacement d = displacements[h.g % displacements.size()];
  return slot_of(h, d, entry_count);
}

std::optional<PerfectHashLayout> try_perfect_hash(std::span<const std::string> keys, std::uint64_t hash_key) {
  const std::size_t n = keys.size();
  PerfectHashLayout layout{hash_key, {}, {}};
  // With no keys the layout is empty, and perfect_hash_slot then answers nullopt for every key.
  if (n == 0) return layout;

  std::vector<KeyHashes> hashes;
  hashes.reserve(n);
  for (const auto& key : keys) hashes.push_back(key_hashes(hash_key, key));

  // Ceiling division: 12 keys give 3 buckets.
  const std::size_t bucket_count = (n + kKeysPerBucket - 1) / kKeysPerBucket;
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);
  std::vector<std::size_t> order(bucket_count);
  for (std::size_t b = 0; b < bucket_count; ++b) order[b] = b;
  // Largest buckets first, while most slots are still free; the stable sort keeps equal-sized
  // buckets in index order, so the result stays deterministic.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  std::vector<std::size_t> slots(n, kFree);
  layout.displacements.assign(bucket_count, Displacement{});
  // Marks the slots claimed by the pair under trial, so two keys of one
  // bucket cannot share a slot; a fresh generation clears it in O(1).
  std::vector<std::uint64_t> claimed(n, 0);
  std::uint64_t generation = 0;
  std::vector<std::uint32_t> trial;

  for (const std::size_t b : order) {
    const auto& members = buckets[b];
    bool placed = false;
    // Pairs range over n×n values, each below n.
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        ++generation;
        trial.clear();
        bool fits = true;
        for (const std::size_t k : members) {
          const std::uint32_t s = slot_of(hashes[k], {d1, d2}, n);
          // The slot fails if an earlier bucket holds it or another member of this bucket claimed
          // it during this trial.
          if (slots[s] != kFree || claimed[s] == generation) {
            fits = false;
            break;
          }
          claimed[s] = generation;
          trial.push_back(s);
        }
        if (!fits) continue;
        layout.displacements[b] = {d1, d2};
        // Commits only once every member fits; trial[i] is the slot of members[i].
        for (std::size_t i = 0; i < members.size(); ++i) slots[trial[i]] = members[i];
        placed = true;
      }
    }
    // One unplaceable bucket abandons this hash key, and the caller tries the next one.
    if (!placed) return std::nullopt;
  }
  layout.slot_to_key = std::move(slots);
  return layout;
}

std::expected<PerfectHashLayout, std::string> build_perfect_hash(std::span<const std::string> keys,
                                                                 std::uint64_t first_key) {
  // Equal keys hash alike under every hash key and could never get separate slots, so they are
  // refused before any search.
  std::set<std::string_view> seen;
  for (const auto& key : keys) {
    if (!seen.insert(key).second) return std::unexpected("duplicate key \"" + key + "\"");
  }
  std::uint64_t hash_key = first_key;
  // At most 4096 hash keys are tried (first_key, first_key+step, and so on), and the addition
  // wraps in uint64_t.
  for (int attempt = 0; attempt < kMaxKeyAttempts; ++attempt, hash_key += kKeyStep) {
    if (auto layout = try_perfect_hash(keys, hash_key)) return std::move(*layout);
  }
  return std::unexpected("no hash key of the search sequence gives a perfect-hash table for " +
                         std::to_string(keys.size()) + " keys");
}

}  // namespace fairwind
