// Who answers on the port a lockfile names. Anyone may listen on a free port
// of 127.0.0.1: a lockfile the client left, or one whose client has let its
// port go, may name a port that another user's program now holds. Every
// request checks the server that took its connection before anything goes
// on it (ConnectorOptions::accepted_by_us); the connection to the client is
// judged by the same check, so the program never calls the client connected
// while its requests would all be refused.
#pragma once

#include <chrono>
#include <cstdint>

#include "net/http_client.hpp"

namespace fairwind {

enum class PortAnswer {
  Nobody,       // no server took the connection within the bound
  Ours,         // the check accepted the server that took it
  AnotherUser,  // the check refused it
};

// Connects to 127.0.0.1:`port`, asks `accepted_by_us` of the connection, and
// closes it at once: nothing is sent, so a server of another user learns
// nothing but that someone connected. Waits at most `limit` for the
// connection.
[[nodiscard]] PortAnswer who_answers_port(std::uint16_t port, const ConnectionCheck& accepted_by_us,
                                          std::chrono::milliseconds limit);

}  // namespace fairwind
