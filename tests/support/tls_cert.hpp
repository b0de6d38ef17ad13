// Certificates made at test time for the fake HTTPS peers: a throw-away CA
// and a server certificate for 127.0.0.1 and localhost signed by it. Nothing
// is ever written to the repository.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fairwind::test {

struct TestCertificate {
  std::string ca_pem;    // the CA that signed the server certificate
  std::string cert_pem;  // server certificate, valid for 127.0.0.1 and localhost
  std::string key_pem;   // its private key (unencrypted PEM)
};

// A fresh CA and server certificate (P-256 keys, valid from an hour ago for
// a day), also valid for `host_names`. Aborts the test program if OpenSSL
// fails.
TestCertificate make_test_certificate(const std::vector<std::string>& host_names = {});

// One certificate shared by every fake peer of the test program.
const TestCertificate& shared_test_certificate();

// Writes the CA to a file that a verifying client can be given; the file lives
// in the test program's temporary folder until the program ends.
std::filesystem::path write_ca_file(const TestCertificate& certificate);

}  // namespace fairwind::test
