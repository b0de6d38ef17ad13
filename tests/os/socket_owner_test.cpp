// Who listens on a loopback port: the kernel's socket tables read from
// fixtures, and real listeners of this user and of another.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "os/file_descriptor.hpp"
#include "os/socket_owner.hpp"
#include "support/foreign_listener.hpp"
#include "update/temp_dir.hpp"

namespace fairwind {
namespace {

constexpr std::string_view kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One table line; the port is 0x1F90 = 8080.
std::string line(std::string_view local, std::string_view state, std::uint32_t uid) {
  return "   0: " + std::string(local) + " 00000000:0000 " + std::string(state) +
         " 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) + "        0 12345 1 0 100 0 0 10 0\n";
}

TEST(SocketTables, ListenersAndTheAddressesThatTakeLoopbackConnections) {
  const struct {
    std::string name;
    std::string local;
    bool ipv6;
    std::optional<bool> takes;  // none: not a listener
  } cases[] = {
      {"127.0.0.1", "0100007F:1F90", false, true},
      {"every address", "00000000:1F90", false, true},
      {"127.0.0.2 is loopback too", "0200007F:1F90", false, true},
      {"another address", "0101A8C0:1F90", false, false},
      {"IPv6 every address", "00000000000000000000000000000000:1F90", true, true},
      {"IPv6 ::1 takes no IPv4 connection", "00000000000000000000000001000000:1F90", true, false},
      {"IPv4-mapped 127.0.0.1", "0000000000000000FFFF00000100007F:1F90", true, true},
      {"IPv4-mapped other", "0000000000000000FFFF00000101A8C0:1F90", true, false},
      {"an IPv4 address in the IPv6 table is unreadable", "0100007F:1F90", true, std::nullopt},
      {"a bad port", "0100007F:XYZ", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = listening_sockets(std::string(kHeader) + line(c.local, "0A", 1000), c.ipv6);
    if (!c.takes) {
      EXPECT_TRUE(found.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.name;
    EXPECT_EQ(found[0].takes_loopback, *c.takes) << c.name;
    EXPECT_EQ(found[0].port, 8080) << c.name;
    EXPECT_EQ(found[0].uid, 1000u) << c.name;
  }
  // An established connection is no listener.
  EXPECT_TRUE(listening_sockets(line("0100007F:1F90", "01", 1000), false).empty());
}

TEST(SocketTables, APortCountsAsOursOnlyWhenEveryLoopbackListenerIsOurs) {
  test::TempDir folder;
  const auto write = [&](std::string tcp, std::optional<std::string> tcp6) {
    std::ofstream(folder.path() / "tcp") << kHeader << tcp;
    std::filesystem::remove(folder.path() / "tcp6");
    if (tcp6) std::ofstream(folder.path() / "tcp6") << kHeader << *tcp6;
  };
  write(line("0100007F:1F90", "0A", 1000), std::nullopt);
  EXPECT_TRUE(loopback_port_owned_by(8080, 1000, folder.path()));
  EXPECT_FALSE(loopback_port_owned_by(8080, 1001, folder.path()));
  EXPECT_FALSE(loopback_port_owned_by(8081, 1000, folder.path())) << "nobody listens";

  // Another user's socket on every IPv6 address would take some of the
  // connections.
  write(line("0100007F:1F90", "0A", 1000), line("00000000000000000000000000000000:1F90", "0A", 1001));
  EXPECT_FALSE(loopback_port_owned_by(8080, 1000, folder.path()));
  write(line("0101A8C0:1F90", "0A", 1001) + line("0100007F:1F90", "0A", 1000), "");
  EXPECT_TRUE(loopback_port_owned_by(8080, 1000, folder.path()));

  EXPECT_FALSE(loopback_port_owned_by(8080, 1000, folder.path() / "absent"));
}

TEST(SocketTables, RealListenersOfThisUserAndOfAnother) {
  const FileDescriptor own(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(own.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(own.get(), 1), 0);
  ASSERT_EQ(::getsockname(own.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
  EXPECT_TRUE(loopback_port_is_ours(ntohs(address.sin_port)));

  if (!test::ForeignListener::possible()) GTEST_SKIP() << "only root can listen as another user";
  test::ForeignListener foreign;
  ASSERT_TRUE(foreign.port().has_value());
  EXPECT_FALSE(loopback_port_is_ours(*foreign.port()));
  EXPECT_TRUE(loopback_port_owned_by(*foreign.port(), test::kThrowAwayUid));
}

}  // namespace
}  // namespace fairwind
