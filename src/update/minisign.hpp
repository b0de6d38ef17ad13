// Minisign public keys and signatures, checked with libsodium (Ed25519 and
// BLAKE2b-512). An update package is accepted only when its signature was
// made by the configured key over the package's exact bytes and the
// signature's trusted comment is covered by the global signature.
//
// Formats (Base64 is the standard alphabet with padding):
//   public key file:  "untrusted comment: <text>\n" + Base64("Ed" + key id (8) + key (32)) + "\n"
//   signature file:   "untrusted comment: <text>\n" + Base64(alg (2) + key id (8) + signature (64)) + "\n"
//                     "trusted comment: <text>\n" + Base64(global signature (64)) + "\n"
// alg "ED" signs the BLAKE2b-512 hash of the file, the legacy "Ed" the file
// itself; the global signature covers the 64 signature bytes followed by the
// trusted comment's text.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace fairwind {

using MinisignKeyId = std::array<std::uint8_t, 8>;

// The key id as minisign prints it: the 8 bytes read as a little-endian
// number, in upper-case hexadecimal ("DAE97CBBEC49A156").
std::string key_id_text(const MinisignKeyId& id);

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};

  // From the text of a public key file; the comment line is optional.
  [[nodiscard]] static std::expected<MinisignPublicKey, std::string> parse(std::string_view file_text);
  // From the Base64 form of that text, as the updater's settings carry it.
  static std::expected<MinisignPublicKey, std::string> from_base64(std::string_view base64_file_text);
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};

  [[nodiscard]] static std::expected<MinisignSignature, std::string> parse(std::string_view file_text);
  static std::expected<MinisignSignature, std::string> from_base64(std::string_view base64_file_text);
};

// Checks `data` against a signature; the error text says what did not match.
[[nodiscard]] std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                               const MinisignSignature& signature,
                                                               std::string_view data);

// BLAKE2b-512 of data read piece by piece, for a prehashed ("ED") signature
// over a package too large to hold in memory.
class MinisignHasher {
 public:
  MinisignHasher();
  void update(std::string_view piece);
  [[nodiscard]] std::array<std::uint8_t, 64> finish();

 private:
  alignas(64) std::array<unsigned char, 384> state_{};
};

// verify_minisign for a prehashed signature, given the data's hash.
[[nodiscard]] std::expected<void, std::string> verify_minisign_hash(const MinisignPublicKey& key,
                                                                    const MinisignSignature& signature,
                                                                    const std::array<std::uint8_t, 64>& hash);

}  // namespace fairwind
