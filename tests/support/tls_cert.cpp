/*
 * Makes a throw-away certificate authority and a server certificate it signs, with OpenSSL, and
 * hands both out as PEM text. new_key and new_certificate build each certificate in memory,
 * add_extension attaches its X.509v3 extensions, and pem_of turns certificates and keys into text
 * before the owning pointers free them. Every OpenSSL failure goes through check to die, which
 * aborts the whole test program rather than throwing. shared_test_certificate builds one pair on
 * first use, and write_ca_file puts a CA on disk under a per-process name that a static object
 * removes when the program ends.
 */
#include "support/tls_cert.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string_view>

namespace fairwind::test {

namespace {

// Carries the OpenSSL free function as a template argument, so each unique_ptr below has an empty
// deleter and frees its object with the matching call.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;

// The %.*s form prints the string_view by its length, since its data need not end with a null
// byte.
[[noreturn]] void die(std::string_view what) {
  std::fprintf(stderr, "test certificate: %.*s failed\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

void check(bool ok, std::string_view what) {
  if (!ok) die(what);
}

KeyPtr new_key() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// The context names both issuer and subject so values such as "hash" and "keyid" can be computed
// from their keys, and the no-database form gives it no configuration to look values up in. The
// certificate keeps its own copy of the extension, so the one made here is freed.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "certificate extension");
  check(X509_add_ext(cert, ext, -1) == 1, "adding an extension");
  X509_EXTENSION_free(ext);
}

CertPtr new_certificate(const char* common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, long serial,
                        bool is_ca, const std::vector<std::string>& host_names = {}) {
  CertPtr cert(X509_new());
  check(cert != nullptr, "X509_new");
  // The version field is zero-based: 2 marks an X.509 v3 certificate, which the extensions below
  // need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starts 3600 s in the past so a peer whose clock lags a little still accepts it, and ends 24 ×
  // 3600 s, one day, ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  check(X509_set_pubkey(cert.get(), key) == 1, "X509_set_pubkey");
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Fairwind tests"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // With no issuer the certificate signs itself: its issuer name is its own subject and issuer_key
  // must be its own key, as for the CA.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "X509_set_issuer_name");
  // The CA gets a subject key identifier, from which the server certificate's "keyid" authority
  // identifier is taken; the public key must already be set, as it is above.
  if (is_ca) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    std::string names = "IP:127.0.0.1,DNS:localhost";
    for (const auto& host : host_names) names += ",DNS:" + host;
    add_extension(cert.get(), signer, NID_subject_alt_name, names.c_str());
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid");
  }
  check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "signing");
  return cert;
}

// Memory BIO data carries no terminating null, so the string is built from the reported size and
// copied before the BIO is freed.
std::string pem_of(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "writing a certificate");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string pem_of(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // No cipher and no password are given, so the key is written unencrypted.
  check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "writing a key");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TestCertificate make_test_certificate(const std::vector<std::string>& host_names) {
  const KeyPtr ca_key = new_key();
  const CertPtr ca = new_certificate("Fairwind test CA", ca_key.get(), nullptr, ca_key.get(), 1, true);
  const KeyPtr key = new_key();
  const CertPtr cert = new_certificate("127.0.0.1", key.get(), ca.get(), ca_key.get(), 2, false, host_names);
  return TestCertificate{pem_of(ca.get()), pem_of(cert.get()), pem_of(key.get())};
}

const TestCertificate& shared_test_certificate() {
  // A function-local static is built once, on the first call, with thread-safe initialisation, so
  // every caller gets the same CA and key.
  static const TestCertificate certificate = make_test_certificate();
  return certificate;
}

std::filesystem::path write_ca_file(const TestCertificate& certificate) {
  // The process id keeps names apart between test programs, and the atomic counter keeps them
  // apart between calls in one program.
  static std::atomic<int> counter{0};
  const auto path = std::filesystem::temp_directory_path() /
                    ("fairwind-test-ca-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".pem");
  std::ofstream(path, std::ios::binary) << certificate.ca_pem;
  // Gone when the program ends, whichever way the tests went.
  static const struct Cleanup {
    ~Cleanup() {
      for (int i = 0; i < counter; ++i) {
        std::error_code ec;
        std::filesystem::remove(
            std::filesystem::temp_directory_path() /
                ("fairwind-test-ca-" + std::to_string(::getpid()) + "-" + std::to_string(i) + ".pem"),
            ec);
      }
    }
  } cleanup;
  (void)cleanup;
  return path;
}

}  // namespace fairwind::test
