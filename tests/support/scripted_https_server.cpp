#include "support/scripted_https_server.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include <sys/fsuid.h>

namespace fairwind::test {

namespace {

// Header names compare without regard to case. Each byte goes to tolower as an unsigned char, so
// bytes above 127 stay valid arguments.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Aborting ends the test run at once rather than leaving a server without a usable port.
[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "scripted server: %s\n", what);
  std::abort();
}

}  // namespace

// Sets only the status and the body; every other field keeps its default.
ScriptedAnswer ScriptedAnswer::json(std::string body, int status) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

// Returns the value of the first header with that name, ignoring case.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equal_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
  // Counts repeated headers too. Example: two Authorization headers give 2.
  return static_cast<std::size_t>(
      std::ranges::count_if(headers, [&](const auto& header) { return equal_ignoring_case(header.first, name); }));
}

std::string expected_basic_authorization(std::string_view password) {
  const std::string plain = "riot:" + std::string(password);
  // EVP_EncodeBlock writes 4 characters per started 3 bytes plus a terminating NUL. Example: 7
  // bytes need 4 * 3 + 1 = 13. The resize then drops the NUL.
  std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  encoded.resize(static_cast<std::size_t>(n));
  return "Basic " + encoded;
}

struct ScriptedHttpsServer::State {
  std::optional<std::string> password;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  // Keys are method and path without the query string, so a query does not change the lookup. The
  // recorded target still keeps it.
  std::map<std::pair<std::string, std::string>, ScriptedAnswer> script;
  std::map<std::pair<std::string, std::string>, ScriptedResponder> responders;
  std::vector<RecordedRequest> requests;
  // The client's end of every connection a request came on.
  std::set<std::pair<std::string, std::string>> peers;

  RecordedRequest record(const httplib::Request& req) {
    RecordedRequest entry{req.method, req.target, req.body, {}};
    // httplib passes the client's address and port as pseudo-headers.
    const auto peer = std::pair{req.get_header_value("REMOTE_ADDR"), req.get_header_value("REMOTE_PORT")};
    for (const auto& [key, value] : req.headers) {
      // httplib adds these for its own bookkeeping; they were not sent.
      if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" || key == "LOCAL_PORT") continue;
      entry.headers.emplace_back(key, value);
    }
    // Recording happens before the authorization check, so rejected requests are listed as well.
    std::lock_guard lock(mutex);
    peers.insert(peer);
    requests.push_back(entry);
    changed.notify_all();
    return entry;
  }

  std::optional<ScriptedAnswer> next_answer(const httplib::Request& req, const RecordedRequest& recorded) {
    std::unique_lock lock(mutex);
    const auto key = std::pair{req.method, req.path};
    // A responder outranks a scripted answer for the same key.
    if (const auto responder = responders.find(key); responder != responders.end()) {
      // The responder may ask the server for its requests: run it unlocked.
      const ScriptedResponder respond = responder->second;
      lock.unlock();
      return respond(recorded);
    }
    const auto it = script.find(key);
    if (it == script.end()) return std::nullopt;
    return it->second;
  }

  // Waits for the answer's delay, or for ever when it hangs; false when the
  // server is stopping.
  bool wait(const ScriptedAnswer& answer) {
    // A delay ends early when the server stops. A false result makes handle answer 503 with no
    // body.
    std::unique_lock lock(mutex);
    if (answer.hang) {
      changed.wait(lock, [&] { return stopping; });
      return false;
    }
    if (answer.delay.count() > 0) changed.wait_for(lock, answer.delay, [&] { return stopping; });
    return !stopping;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    const RecordedRequest recorded = record(req);
    // The header must equal the expected value exactly; any difference gets a 401 with a JSON
    // error body.
    if (password && req.get_header_value("Authorization") != expected_basic_authorization(*password)) {
      res.status = 401;
      res.set_content(R"({"errorCode":"RPC_ERROR","httpStatus":401,"message":"Unauthorized"})", "application/json");
      return;
    }
    const auto answer = next_answer(req, recorded);
    if (!answer) {
      res.status = 404;
      res.set_content(R"({"errorCode":"RPC_ERROR","httpStatus":404,"message":"Resource not found"})",
                      "application/json");
      return;
    }
    if (!wait(*answer)) {
      res.status = 503;
      return;
    }
    res.status = answer->status;
    for (const auto& [name, value] : answer->headers) res.set_header(name, value);
    // The declared length is 16 bytes more than the body, and the provider refuses to write, so
    // the client never receives the promised body.
    if (answer->drop_connection) {
      res.set_content_provider(answer->body.size() + 16, answer->content_type,
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    res.set_content(answer->body, answer->content_type);
  }
};

ScriptedHttpsServer::ScriptedHttpsServer(std::optional<std::string> basic_password, const TestCertificate& certificate,
                                         std::uint16_t port, std::chrono::seconds keep_alive,
                                         std::optional<std::uint32_t> socket_user)
    : state_(std::make_shared<State>()) {
  state_->password = std::move(basic_password);

  std::unique_ptr<BIO, decltype(&BIO_free)> cert_bio(
      BIO_new_mem_buf(certificate.cert_pem.data(), static_cast<int>(certificate.cert_pem.size())), &BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> key_bio(
      BIO_new_mem_buf(certificate.key_pem.data(), static_cast<int>(certificate.key_pem.size())), &BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr),
                                                   &X509_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  // Both PEM texts are parsed from memory; when either one cannot be read, the run aborts.
  if (!cert || !key) die("cannot read the test certificate");

  state_->server = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  if (!state_->server->is_valid()) die("TLS set-up failed");
  if (keep_alive.count() > 0) {
    // A very high count lets a client keep one connection for all its requests.
    state_->server->set_keep_alive_max_count(100000);
    state_->server->set_keep_alive_timeout(keep_alive.count());
  } else {
    // One request per connection: stopping the server would otherwise wait
    // for the keep-alive time of every idle connection a client still holds.
    state_->server->set_keep_alive_max_count(1);
  }
  // Headers and body go out in separate writes; without this each answer
  // waits for the client's delayed acknowledgement.
  state_->server->set_tcp_nodelay(true);
  State* state = state_.get();
  // Routes rather than a pre-routing handler: only routes see the body.
  const auto handler = [state](const httplib::Request& req, httplib::Response& res) { state->handle(req, res); };
  state_->server->Get(".*", handler);
  state_->server->Post(".*", handler);
  state_->server->Put(".*", handler);
  state_->server->Patch(".*", handler);
  state_->server->Delete(".*", handler);
  // A socket belongs to the file-system user of the thread that makes it
  // (accept() makes one too), which each thread sets for itself alone.
  const int own_user = socket_user ? ::setfsuid(*socket_user) : -1;
  if (port == 0) {
    // Returns the chosen port, or a value of 0 or below on failure.
    state_->port = state_->server->bind_to_any_port("127.0.0.1");
    if (state_->port <= 0) die("cannot bind 127.0.0.1");
  } else {
    if (!state_->server->bind_to_port("127.0.0.1", port))
      die(("cannot bind 127.0.0.1:" + std::to_string(port) + " (is another test's peer still there?)").c_str());
    state_->port = port;
  }
  if (socket_user) ::setfsuid(static_cast<uid_t>(own_user));
  // The thread holds a raw pointer. State outlives the thread because the destructor joins it
  // while state_ still owns State.
  state_->thread = std::thread([state, socket_user] {
    if (socket_user) ::setfsuid(*socket_user);
    state->server->listen_after_bind();
  });
  // stop() is ignored until the server runs, so a server that is destroyed
  // at once would otherwise never end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Yields until the server runs, for at most ten seconds.
  while (!state_->server->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) die("the server did not start");
    std::this_thread::yield();
  }
}

ScriptedHttpsServer::~ScriptedHttpsServer() {
  {
    std::lock_guard lock(state_->mutex);
    // Set under the lock before notifying, so a waiting handler cannot miss the flag. Handlers
    // that hang or are delayed then return 503, which lets stop() and the join finish.
    state_->stopping = true;
  }
  state_->changed.notify_all();
  state_->server->stop();
  if (state_->thread.joinable()) state_->thread.join();
}

std::uint16_t ScriptedHttpsServer::port() const { return static_cast<std::uint16_t>(state_->port); }

std::string ScriptedHttpsServer::base_url() const { return "https://127.0.0.1:" + std::to_string(state_->port); }

void ScriptedHttpsServer::answer(std::string method, std::string path, ScriptedAnswer answer) {
  std::lock_guard lock(state_->mutex);
  // The latest call wins: it replaces an earlier answer and removes any responder for the same
  // key, which would otherwise outrank it.
  auto key = std::pair{std::move(method), std::move(path)};
  state_->responders.erase(key);
  state_->script.insert_or_assign(std::move(key), std::move(answer));
}

void ScriptedHttpsServer::respond(std::string method, std::string path, ScriptedResponder responder) {
  std::lock_guard lock(state_->mutex);
  // Any scripted answer under the same key stays stored but is shadowed while the responder
  // exists.
  state_->responders.insert_or_assign(std::pair{std::move(method), std::move(path)}, std::move(responder));
}

std::vector<RecordedRequest> ScriptedHttpsServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

// Peers are kept, so connections() still counts connections made before the clear.
void ScriptedHttpsServer::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->requests.clear();
}

std::size_t ScriptedHttpsServer::connections() const {
  std::lock_guard lock(state_->mutex);
  // Distinct connections that carried at least one request since the server started.
  return state_->peers.size();
}

}  // namespace fairwind::test
