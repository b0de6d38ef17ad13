#include "support/fake_backend.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace fairwind::test {

namespace {

// Compares byte by byte after tolower, so "Content-Type" and "content-type" match, while strings
// of different lengths never do. The cast to unsigned char keeps bytes above 127 from reaching
// tolower as negative values.
bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::vector<std::string> BackendRequest::header_values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) values.push_back(value);
  return values;
}

// A missing header and a header sent twice both give no value, since exactly one value is
// required.
std::optional<std::string> BackendRequest::header(std::string_view name) const {
  auto values = header_values(name);
  if (values.size() != 1) return std::nullopt;
  return values.front();
}

// The server object exists before start(), which binds and begins listening; a failed bind throws
// out of this constructor.
FakeBackend::FakeBackend(int port) : server_(std::make_unique<httplib::Server>()) { start(port); }

namespace {

// Loads a PEM certificate and key into the server's TLS context.
bool use_pem(SSL_CTX& context, const std::string& certificate_pem, const std::string& private_key_pem) {
  BIO* cert_bio = BIO_new_mem_buf(certificate_pem.data(), static_cast<int>(certificate_pem.size()));
  BIO* key_bio = BIO_new_mem_buf(private_key_pem.data(), static_cast<int>(private_key_pem.size()));
  X509* cert = cert_bio ? PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr) : nullptr;
  EVP_PKEY* key = key_bio ? PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr) : nullptr;
  // The && chain stops at the first failure, so a certificate or key that did not parse never
  // reaches the context; the last check confirms that the key belongs to the certificate.
  const bool ok = cert && key && SSL_CTX_use_certificate(&context, cert) == 1 &&
                  SSL_CTX_use_PrivateKey(&context, key) == 1 && SSL_CTX_check_private_key(&context) == 1;
  // Freed on both outcomes; the free calls accept null, which covers a read that failed.
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(cert_bio);
  BIO_free(key_bio);
  return ok;
}

}  // namespace

// cpp-httplib runs the setup callback inside the SSLServer constructor, so the captured references
// to the PEM strings are used only while they live; is_valid() then tells whether the callback
// succeeded.
FakeBackend::FakeBackend(const std::string& certificate_pem, const std::string& private_key_pem, int port)
    : server_(std::make_unique<httplib::SSLServer>(
          [&](SSL_CTX& context) { return use_pem(context, certificate_pem, private_key_pem); })),
      https_(true) {
  if (!server_->is_valid()) throw std::runtime_error("FakeBackend: the certificate or key cannot be used");
  start(port);
}

void FakeBackend::start(int port) {
  // Routes (not the pre-routing hook) see the request body.
  auto respond = [this](const httplib::Request& req, httplib::Response& res) {
    // The target is kept as sent, query included; headers start empty and are filled in below.
    BackendRequest request{req.method, req.target, {}, req.body};
    for (const auto& [key, value] : req.headers) {
      // cpp-httplib adds these itself; they were not sent by the client.
      if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" || key == "LOCAL_PORT") continue;
      request.headers.emplace_back(key, value);
    }
    BackendReply answer;
    handle(request, answer);
    res.status = answer.status;
    if (!answer.retry_after.empty()) res.set_header("Retry-After", answer.retry_after);
    if (!answer.chunked) return res.set_content(answer.body, answer.content_type.c_str());
    // Pieces of the body in turn, then the end of the answer.
    const auto pieces = [body = answer.body](std::size_t at, httplib::DataSink& sink) {
      if (at < body.size())
        sink.write(body.data() + at, std::min<std::size_t>(4096, body.size() - at));
      else
        sink.done();
      return true;
    };
    res.set_chunked_content_provider(answer.content_type, pieces);
  };
  // One request per connection. The program keeps its connections to a back
  // end, and stopping the server would otherwise wait out the keep-alive time
  // of each; connection reuse is tested with a peer made for it.
  server_->set_keep_alive_max_count(1);
  // The ".*" pattern matches any path, so every request of these five methods reaches respond;
  // other methods have no route.
  server_->Get(".*", respond);
  server_->Post(".*", respond);
  server_->Put(".*", respond);
  server_->Patch(".*", respond);
  server_->Delete(".*", respond);
  // Port 0 asks for any free loopback port; bind_to_any_port returns the one it got, or a value of
  // 0 or less on failure.
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("FakeBackend: cannot bind a loopback port");
  } else {
    if (!server_->bind_to_port("127.0.0.1", port))
      throw std::runtime_error("FakeBackend: cannot bind 127.0.0.1:" + std::to_string(port));
    port_ = port;
  }
  // Binding happens on the constructing thread, so port_ is known before the listening thread
  // starts.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server that is already listening; without this
  // wait a fake destroyed at once would leave its thread in accept().
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // After 5 seconds the wait gives up without an error, and the constructor returns with the
  // thread started.
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The hook is copied out and called without the lock, so a hook that calls reply() or requests()
// does not deadlock on mutex_.
void FakeBackend::handle(const BackendRequest& request, BackendReply& answer) {
  std::function<void(const BackendRequest&)> hook;
  {
    std::lock_guard lock(mutex_);
    hook = hook_;
  }
  if (hook) hook(request);
  std::unique_lock lock(mutex_);
  requests_.push_back(request);
  changed_.notify_all();
  // "/a?x=1" is looked up as "/a"; a path without '?' gives npos to substr and is kept whole.
  std::string path = request.path.substr(0, request.path.find('?'));
  auto it = replies_.find(path);
  answer = it != replies_.end() ? it->second : default_reply_;
  // wait_for releases the lock while it waits, so other requests and the test's calls go on; it
  // ends early once stopping_ is set.
  if (answer.delay.count() > 0) changed_.wait_for(lock, answer.delay, [this] { return stopping_; });
}

// stopping_ is set under the lock before the notify so that a delayed handler sees it on waking,
// and delayed replies finish before stop(); the join follows stop() so the thread has left listen
// before the members go.
FakeBackend::~FakeBackend() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeBackend::base_url() const {
  return (https_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

void FakeBackend::reply(std::string path, BackendReply reply) {
  std::lock_guard lock(mutex_);
  replies_.insert_or_assign(std::move(path), std::move(reply));
}

void FakeBackend::on_request(std::function<void(const BackendRequest&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void FakeBackend::set_default_reply(BackendReply reply) {
  std::lock_guard lock(mutex_);
  default_reply_ = std::move(reply);
}

std::vector<BackendRequest> FakeBackend::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<BackendRequest> FakeBackend::requests_to(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<BackendRequest> found;
  // Matches the path as sent, query included, unlike the reply lookup: requests_to("/a") does not
  // find "/a?x=1".
  for (const auto& request : requests_)
    if (request.path == path) found.push_back(request);
  return found;
}

}  // namespace fairwind::test
