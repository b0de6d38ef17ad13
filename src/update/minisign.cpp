/*
 * Parses minisign key and signature files into fixed-size fields and checks signatures with
 * libsodium. text_lines splits each file, decode_exact decodes each Base64 line to its exact byte
 * length, and the fields are sliced at fixed offsets after the two algorithm bytes. Verification
 * first matches key ids, then checks the package signature over the bytes or their BLAKE2b-512
 * hash, and last checks the global signature over the signature and its trusted comment.
 * sodium_ready runs sodium_init once per process before any libsodium call.
 */
#include "update/minisign.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "text/base64.hpp"

namespace fairwind {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Far above any real signature file; a larger text is not one.
constexpr std::size_t kMaxSignatureText = 16 * 1024;

// call_once makes the first caller run sodium_init while concurrent callers wait. The result is
// cached, so a failed init is reported again on every later call and never retried.
bool sodium_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  return ready;
}

// Lines of a small text file: "\n" or "\r\n" endings, a missing last ending
// accepted, and trailing empty lines dropped.
std::vector<std::string_view> text_lines(std::string_view text) {
  // For example, "a\r\nb\n\n" first yields "a", "b" and "", and the trailing "" is then dropped.
  // An empty line in the middle is kept and makes the callers' line counts fail.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

template <std::size_t N>
std::expected<std::array<std::uint8_t, N>, std::string> decode_exact(std::string_view line, std::string_view what) {
  auto bytes = base64_decode(line);
  if (!bytes) return std::unexpected(fmt::format("{} is not Base64", what));
  if (bytes->size() != N) return std::unexpected(fmt::format("{} has {} bytes instead of {}", what, bytes->size(), N));
  std::array<std::uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

}  // namespace

std::string key_id_text(const MinisignKeyId& id) {
  std::string out;
  // Walks the bytes from last to first, so byte 7 is printed first and the array reads as a
  // little-endian number.
  for (auto it = id.rbegin(); it != id.rend(); ++it) out += fmt::format("{:02X}", *it);
  return out;
}

std::expected<MinisignPublicKey, std::string> MinisignPublicKey::parse(std::string_view file_text) {
  auto lines = text_lines(file_text);
  // In a two-line file the first line must be the untrusted comment. It is dropped and exactly one
  // line must remain, so a bare Base64 line is accepted too.
  if (lines.size() == 2 && lines[0].starts_with(kUntrustedPrefix)) lines.erase(lines.begin());
  if (lines.size() != 1) return std::unexpected("the public key is not a minisign public key file");
  auto raw = decode_exact<42>(lines[0], "the public key");
  if (!raw) return std::unexpected(raw.error());
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return std::unexpected("the public key is not an Ed25519 minisign key");
  MinisignPublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<MinisignPublicKey, std::string> MinisignPublicKey::from_base64(std::string_view base64_file_text) {
  auto text = base64_decode(base64_file_text);
  if (!text) return std::unexpected("the public key is not Base64");
  return parse(*text);
}

std::expected<MinisignSignature, std::string> MinisignSignature::parse(std::string_view file_text) {
  // The size is refused before any line splitting or decoding, which bounds the work an oversized
  // text can cause.
  if (file_text.size() > kMaxSignatureText) return std::unexpected("the signature is too long to be a signature");
  const auto lines = text_lines(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected("the signature is not a minisign signature file");
  }
  auto raw = decode_exact<74>(lines[1], "the signature line");
  if (!raw) return std::unexpected(raw.error());
  MinisignSignature out;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
    out.prehashed = true;
  } else if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
    out.prehashed = false;
  } else {
    return std::unexpected("the signature uses an algorithm other than Ed25519");
  }
  std::copy_n(raw->begin() + 2, 8, out.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, out.signature.begin());
  // Everything after the prefix is kept, spaces included, because the global signature covers
  // those exact bytes.
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_exact<64>(lines[3], "the global signature");
  if (!global) return std::unexpected(global.error());
  out.global_signature = *global;
  return out;
}

std::expected<MinisignSignature, std::string> MinisignSignature::from_base64(std::string_view base64_file_text) {
  // 16384 bytes encode to 21848 Base64 characters, and the bound 16384 * 4 / 3 + 4 = 21849 refuses
  // longer text before it is decoded.
  if (base64_file_text.size() > kMaxSignatureText * 4 / 3 + 4)
    return std::unexpected("the signature is too long to be a signature");
  auto text = base64_decode(base64_file_text);
  if (!text) return std::unexpected("the signature is not Base64");
  return parse(*text);
}

namespace {

// The global signature covers the signature and its trusted comment, so the
// comment cannot be swapped under a valid package signature.
std::expected<void, std::string> verify_trusted_comment(const MinisignPublicKey& key,
                                                        const MinisignSignature& signature) {
  // The message is the 64 raw signature bytes followed by the comment text, with no separator.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global_message += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()), global_message.size(),
                                  key.key.data()) != 0) {
    return std::unexpected("the signature's trusted comment does not match its global signature");
  }
  return {};
}

}  // namespace

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::string_view data) {
  if (!sodium_ready()) return std::unexpected("libsodium cannot be initialised");
  // Key ids are compared before any signature work, so a package signed with another key gets a
  // message that names both ids.
  if (signature.key_id != key.key_id) {
    return std::unexpected(fmt::format("the package was signed with key {}, not with the configured key {}",
                                       key_id_text(signature.key_id), key_id_text(key.key_id)));
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int verified = -1;
  if (signature.prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(), bytes, data.size(), key.key.data());
  }
  if (verified != 0) return std::unexpected("the package does not match its signature");

  // Runs only after the package signature holds, so a valid global signature never passes on its
  // own.
  return verify_trusted_comment(key, signature);
}

MinisignHasher::MinisignHasher() {
  // state_ is raw storage for libsodium's hash state, which the header does not name. The assert
  // fails the build if that state outgrows the 384 bytes.
  static_assert(sizeof(crypto_generichash_state) <= sizeof state_);
  (void)sodium_ready();
  // No key is given, and the output length is set to 64 bytes, which finish must ask for as well.
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_.data()), nullptr, 0, 64);
}

void MinisignHasher::update(std::string_view piece) {
  crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_.data()),
                            reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

// Meant to follow every update call. The 64 bytes asked for match the length set at init.
std::array<std::uint8_t, 64> MinisignHasher::finish() {
  std::array<std::uint8_t, 64> hash{};
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_.data()), hash.data(), hash.size());
  return hash;
}

std::expected<void, std::string> verify_minisign_hash(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                      const std::array<std::uint8_t, 64>& hash) {
  if (!sodium_ready()) return std::unexpected("libsodium cannot be initialised");
  // A legacy "Ed" signature covers the file itself, which a hash cannot check.
  if (!signature.prehashed) return std::unexpected("a legacy signature covers the bytes, not their hash");
  if (signature.key_id != key.key_id) {
    return std::unexpected(fmt::format("the package was signed with key {}, not with the configured key {}",
                                       key_id_text(signature.key_id), key_id_text(key.key_id)));
  }
  if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) != 0)
    return std::unexpected("the package does not match its signature");
  return verify_trusted_comment(key, signature);
}

}  // namespace fairwind
