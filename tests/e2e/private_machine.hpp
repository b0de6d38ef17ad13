// The end-to-end tests run as the first process of namespaces of their own
// (processes with their own /proc, and network), entered before main: the
// program under test then sees only the League client this test started and
// only this test's servers on the fixed loopback ports, and other test
// programs on the machine see none of ours. The X display and D-Bus are
// reached through socket files, which the namespaces do not hide.
#pragma once

#include <string>

namespace fairwind::e2e {

enum class Machine {
  Private,  // own processes and network
  Shared,   // namespaces are not allowed here: tests may meet other tests' peers
  Broken,   // namespaces entered but unusable (no loopback, no /proc)
};

Machine machine();

// For every process of the test's namespaces from now on: `host` resolves
// to 127.0.0.1, and certificates of the CA `ca_pem` are trusted like the
// system's own. Only on a private machine; false when it cannot be done.
bool serve_host_locally(const std::string& host, const std::string& ca_pem);

}  // namespace fairwind::e2e
