// Minisign key pairs and signatures made at test time with libsodium. The
// secret key lives only in memory for the length of a test.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/base64.hpp"
#include "update/minisign.hpp"

namespace fairwind::test {

struct SignOptions {
  bool prehashed = true;  // "ED"; false signs the legacy "Ed" way
  // The form a release carries: what the tests offer (1.7.0 for Linux on
  // x86-64, served as fairwind.AppImage).
  std::string trusted_comment = "fairwind 1.7.0 linux-x86_64 fairwind.AppImage";
  // The key id written into the signature; the signer's own by default.
  std::optional<MinisignKeyId> key_id;

  static SignOptions legacy(bool legacy = true) {
    SignOptions options;
    options.prehashed = !legacy;
    return options;
  }
  static SignOptions claiming(const MinisignKeyId& id) {
    SignOptions options;
    options.key_id = id;
    return options;
  }
};

class TestKeyPair {
 public:
  TestKeyPair() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }
  ~TestKeyPair() { sodium_memzero(secret_key_.data(), secret_key_.size()); }

  const MinisignKeyId& key_id() const { return key_id_; }
  void set_key_id(const MinisignKeyId& id) { key_id_ = id; }

  std::string public_key_file() const {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
    raw.append(reinterpret_cast<const char*>(public_key_.data()), public_key_.size());
    return "untrusted comment: minisign public key " + key_id_text(key_id_) + "\n" + base64_encode(raw) + "\n";
  }
  // The form the updater's settings carry.
  std::string public_key_base64() const { return base64_encode(public_key_file()); }

  std::string signature_file(std::string_view data, const SignOptions& options = {}) const {
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    if (options.prehashed) {
      std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
      crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         nullptr, 0);
      crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), secret_key_.data());
    } else {
      crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           secret_key_.data());
    }
    const MinisignKeyId& id = options.key_id ? *options.key_id : key_id_;
    std::string line = options.prehashed ? "ED" : "Ed";
    line.append(reinterpret_cast<const char*>(id.data()), id.size());
    line.append(reinterpret_cast<const char*>(signature.data()), signature.size());

    std::string global_message(reinterpret_cast<const char*>(signature.data()), signature.size());
    global_message += options.trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), secret_key_.data());

    return "untrusted comment: signature from minisign secret key\n" + base64_encode(line) + "\n" +
           "trusted comment: " + options.trusted_comment + "\n" +
           base64_encode(std::string_view(reinterpret_cast<const char*>(global.data()), global.size())) + "\n";
  }
  // The form a manifest carries.
  std::string signature_base64(std::string_view data, const SignOptions& options = {}) const {
    return base64_encode(signature_file(data, options));
  }

 private:
  MinisignKeyId key_id_{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
};

}  // namespace fairwind::test
