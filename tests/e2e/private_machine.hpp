// The end-to-end tests run as the first process of namespaces of their own
// (processes with their own /proc, and network), entered before main: the
// program under test then sees only the League client this test started and
// only this test's servers on the fixed loopback ports, and other test
// programs on the machine see none of ours. The X display and D-Bus are
// reached through socket files, which the namespaces do not hide.
#pragma once

namespace fairwind::e2e {

enum class Machine {
  Private,  // own processes and network
  Shared,   // namespaces are not allowed here: tests may meet other tests' peers
  Broken,   // namespaces entered but unusable (no loopback, no /proc)
};

Machine machine();

}  // namespace fairwind::e2e
