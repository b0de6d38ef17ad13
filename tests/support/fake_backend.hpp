// A stand-in for the platform's back end on loopback: it records every request
// (method, path, headers, raw body) and answers each path with a scripted
// status, body and delay. Plain HTTP by default; HTTPS with a certificate the
// test made, so the verified client profile can be pointed at the test's CA.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace fairwind::test {

struct BackendRequest {
  std::string method;
  std::string path;  // as sent, query included
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Every value of a header, name compared without regard to case.
  std::vector<std::string> header_values(std::string_view name) const;
  // The single value of a header; none when absent or repeated.
  std::optional<std::string> header(std::string_view name) const;
};

struct BackendReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  // Held back this long before answering (a slow back end).
  std::chrono::milliseconds delay{0};
  // Sent in pieces in chunked encoding, without Content-Length.
  bool chunked = false;
  // A Retry-After header, when not empty.
  std::string retry_after = {};
};

class FakeBackend {
 public:
  // Plain HTTP on 127.0.0.1 and an ephemeral port, or the port given: a fixed
  // origin compiled into the program under test.
  explicit FakeBackend(int port = 0);
  // HTTPS with a PEM server certificate and its private key, such as a
  // certificate made at test time whose CA the client under test is given.
  FakeBackend(const std::string& certificate_pem, const std::string& private_key_pem, int port = 0);
  ~FakeBackend();
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", without a trailing "/".
  std::string base_url() const;
  int port() const { return port_; }

  // Answers for a path (any method). Later calls replace earlier ones.
  // Paths without a script get the default reply (404, empty body).
  void reply(std::string path, BackendReply reply);
  void set_default_reply(BackendReply reply);
  // Runs on the server's thread for every request, before it is answered:
  // lets a test change the program's state while a request is in flight.
  void on_request(std::function<void(const BackendRequest&)> hook);

  std::vector<BackendRequest> requests() const;
  std::vector<BackendRequest> requests_to(std::string_view path) const;

 private:
  void start(int port);
  void handle(const BackendRequest& request, BackendReply& answer);

  std::unique_ptr<httplib::Server> server_;
  bool https_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, BackendReply, std::less<>> replies_;
  BackendReply default_reply_{404, "", "text/plain", {}};
  std::function<void(const BackendRequest&)> hook_;
  std::vector<BackendRequest> requests_;
};

}  // namespace fairwind::test
