/*
 * Tests the Updater on its own against fake back ends and small local httplib servers. It covers
 * creation from settings, manifest checks and the fallback across endpoints, TLS trust, and
 * downloads with progress, signature and size checks. It also covers stalled transfers and the
 * atomic replacement of the AppImage. Each updater runs as version 1.6.10 with the fixture's
 * endpoint and the fixture signer's public key. offer_for builds offers directly, so download can
 * be tested without a check, and install is fed the VerifiedPackage a download returned.
 */
#include "update/updater.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <future>
#include <numeric>
#include <thread>

#include "support/fake_backend.hpp"
#include "support/tls_cert.hpp"
#include "text/base64.hpp"
#include "update/signing.hpp"
#include "update/temp_dir.hpp"

namespace fairwind {
namespace {

using test::BackendReply;
using test::FakeBackend;
using test::SignOptions;
using test::TestKeyPair;
using ::testing::AllOf;
using ::testing::HasSubstr;

constexpr std::string_view kManifestPath = "/api/desktop-update";
constexpr std::string_view kPackagePath = "/releases/fairwind.AppImage";

// Dereferences the parse result, so only valid version texts may be passed.
SemVer version(std::string_view text) { return *SemVer::parse(text); }

// Bytes that do not repeat within a chunk, so a lost or repeated piece shows.
std::string package_bytes(std::size_t size) {
  std::string out(size, '\0');
  // Each byte is the low eight bits of i * 7919 plus i / 251: byte 0 is 0 and byte 1 is 239.
  // Neighbouring bytes differ by 239 or 240 modulo 256, never 0, so a shifted or repeated piece
  // changes the content.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
  return out;
}

std::string manifest_text(std::string_view version_text, std::string_view url, std::string_view signature,
                          std::string_view platform = "linux-x86_64") {
  // One platform entry only; the platform argument lets a test offer a package for a platform
  // other than the updater's target.
  nlohmann::json manifest = {{"version", version_text},
                             {"notes", "Faster overlay"},
                             {"pub_date", "2026-12-01T10:00:00Z"},
                             {"platforms", {{platform, {{"url", url}, {"signature", signature}}}}}};
  return manifest.dump();
}

class UpdaterTest : public ::testing::Test {
 protected:
  std::string endpoint() const { return backend.base_url() + std::string(kManifestPath); }
  std::string package_url() const { return backend.base_url() + std::string(kPackagePath); }

  UpdaterOptions options() const {
    UpdaterOptions options;
    options.target = "linux-x86_64";
    // No AppImage by default, so install refuses unless a test sets one.
    options.appimage = std::nullopt;
    options.plain_http_on_loopback = true;  // the fake back end speaks plain http
    return options;
  }

  Updater make_updater(std::vector<std::string> endpoints, UpdaterOptions with) const {
    // A creation failure is reported in the calling test; callers pass only settings meant to
    // build.
    auto updater = Updater::create({std::move(endpoints), signer.public_key_base64()}, version("1.6.10"), with);
    EXPECT_TRUE(updater) << updater.error();
    return std::move(*updater);
  }
  Updater make_updater() const { return make_updater({endpoint()}, options()); }

  UpdateOffer offer_for(std::string_view bytes, const SignOptions& sign = {}) const {
    // An offer of 1.7.0 over the running 1.6.10, with no date or notes, whose signature covers the
    // given bytes. The default trusted comment of SignOptions names 1.7.0, so it matches this
    // offer.
    return {"1.7.0", "1.6.10", std::nullopt, std::nullopt, {package_url(), signer.signature_base64(bytes, sign)}};
  }

  VerifiedPackage downloaded(const Updater& updater, std::string_view bytes) {
    // Serves exactly these bytes under kPackagePath before downloading, so the download verifies
    // against the offer's signature.
    backend.reply(std::string(kPackagePath), {200, std::string(bytes), "application/octet-stream"});
    auto package = updater.download(offer_for(bytes));
    EXPECT_TRUE(package) << package.error();
    return std::move(*package);
  }

  TestKeyPair signer;
  FakeBackend backend;
};

TEST_F(UpdaterTest, CreationRefusesUnusableSettings) {
  const std::string key = signer.public_key_base64();
  struct Case {
    std::string name;
    UpdaterSettings settings;
    std::string error;  // empty: built
  };
  // The http loopback case builds only because options() allows plain http on loopback. A host
  // written in more than one way, user information or a backslash is refused, and one bad endpoint
  // among good ones is named in the error.
  const Case cases[] = {
      {"https endpoint", {{"https://updates.fairwind-cup.gg/api/desktop-update"}, key}, ""},
      {"loopback http endpoints", {{"http://127.0.0.1:8123/u", "http://localhost:8123/u"}, key}, ""},
      {"no endpoint", {{}, key}, "the updater has no endpoint"},
      {"plain http elsewhere", {{"http://updates.fairwind-cup.gg/u"}, key}, "is not an https address"},
      {"other scheme", {{"ftp://updates.fairwind-cup.gg/u"}, key}, "cannot be used"},
      {"not a URL", {{"updates"}, key}, "cannot be used"},
      {"control character", {{"https://x.gg/u\r\nHost: y"}, key}, "control character"},
      {"one bad among good", {{"https://x.gg/u", "http://y.gg/u"}, key}, "http://y.gg"},
      {"backslash before the user information", {{"http://127.0.0.1\\@evil.example/p"}, key}, "backslash"},
      {"user information", {{"https://updates.fairwind-cup.gg@evil.example/u"}, key}, "user information"},
      {"numeric shorthand of the loopback address", {{"http://0x7f.1:8123/u"}, key}, "more than one way"},
      {"percent-escaped host", {{"https://ex%61mple.gg/u"}, key}, "more than one way"},
      {"key not Base64", {{"https://x.gg/u"}, "RWQ*"}, "public key cannot be used"},
      {"key of another kind",
       {{"https://x.gg/u"}, base64_encode("untrusted comment: x\nAAAA\n")},
       "public key cannot be used"},
  };
  for (const auto& c : cases) {
    // Each case builds its own updater; an empty error means creation must succeed.
    auto updater = Updater::create(c.settings, version("1.6.10"), options());
    if (c.error.empty()) {
      EXPECT_TRUE(updater) << c.name << ": " << updater.error();
    } else {
      ASSERT_FALSE(updater) << c.name;
      EXPECT_THAT(updater.error(), HasSubstr(c.error)) << c.name;
    }
  }
}

TEST_F(UpdaterTest, OutsideTestsOnlyHttpsIsFetched) {
  // Without options, plain http even to loopback is refused. check_update_url's second argument is
  // the loopback allowance: the http package URL passes only when it is true.
  const auto updater = Updater::create({{"http://127.0.0.1:8123/u"}, signer.public_key_base64()}, version("1.6.10"));
  ASSERT_FALSE(updater);
  EXPECT_THAT(updater.error(), HasSubstr("http://127.0.0.1 is not an https address"));
  EXPECT_TRUE(check_update_url("https://fairwind-cup.gg/api/desktop-update", false));
  EXPECT_FALSE(check_update_url(package_url(), false));
  EXPECT_TRUE(check_update_url(package_url(), true));
}

TEST_F(UpdaterTest, SettingsFromTheConfiguration) {
  // from_json accepts a pubkey text without checking it as a key.
  const nlohmann::json good = {{"endpoints", {"https://fairwind-cup.gg/api/desktop-update"}}, {"pubkey", "a2V5"}};
  auto settings = UpdaterSettings::from_json(good);
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(settings->endpoints, std::vector<std::string>{"https://fairwind-cup.gg/api/desktop-update"});
  EXPECT_EQ(settings->pubkey, "a2V5");

  // Refused: null, no endpoints, endpoints as a string rather than an array, a non-string
  // endpoint, and no pubkey.
  const nlohmann::json bad[] = {nullptr,
                                {{"pubkey", "a2V5"}},
                                {{"endpoints", "https://x"}, {"pubkey", "a2V5"}},
                                {{"endpoints", {1}}, {"pubkey", "a2V5"}},
                                {{"endpoints", nlohmann::json::array()}}};
  for (const auto& settings_json : bad) EXPECT_FALSE(UpdaterSettings::from_json(settings_json)) << settings_json.dump();
}

TEST_F(UpdaterTest, CheckComparesTheOfferedVersionWithTheProgramsOwn) {
  const std::string signature = signer.signature_base64("package");
  struct Case {
    std::string name;
    BackendReply reply;
    std::string offered;  // empty: no update
    std::string error;    // non-empty: failure
  };
  const auto manifest = [&](std::string_view v) { return manifest_text(v, "https://cdn.example/p", signature); };
  // Versions compare by semantic-version rules. 1.6.100 is newer than 1.6.10 because parts compare
  // as numbers. 1.7.0-rc.1 is newer because it precedes only 1.7.0, while 1.6.10-beta.2 precedes
  // 1.6.10. Build metadata is ignored. An older offer without our platform is simply no update,
  // while a newer one without it is an error.
  const Case cases[] = {
      {"newer minor", {200, manifest("1.7.0")}, "1.7.0", ""},
      {"newer patch", {200, manifest("1.6.11")}, "1.6.11", ""},
      {"numbers, not text", {200, manifest("1.6.100")}, "1.6.100", ""},
      {"release candidate of the next", {200, manifest("1.7.0-rc.1")}, "1.7.0-rc.1", ""},
      {"same", {200, manifest("1.6.10")}, "", ""},
      {"same with build metadata", {200, manifest("1.6.10+build.7")}, "", ""},
      {"pre-release of the same", {200, manifest("1.6.10-beta.2")}, "", ""},
      {"older", {200, manifest("1.6.9")}, "", ""},
      {"older without our platform",
       {200, manifest_text("1.5.0", "https://cdn.example/setup.exe", signature, "windows-x86_64")},
       "",
       ""},
      {"no content", {204, ""}, "", ""},
      {"malformed version", {200, manifest("1.7")}, "", "unreadable manifest: \"version\" is not a semantic version"},
      {"newer without our platform",
       {200, manifest_text("1.7.0", "https://cdn.example/setup.exe", signature, "windows-x86_64")},
       "",
       "offers version 1.7.0 but no package for linux-x86_64"},
      {"package over plain http",
       {200, manifest_text("1.7.0", "http://cdn.example/p", signature)},
       "",
       "the update package's address cannot be used"},
      {"not JSON", {200, "<html>down for maintenance</html>", "text/html"}, "", "unreadable manifest"},
      {"server error", {500, "oops", "text/plain"}, "", "500 Internal Server Error"},
  };
  // One updater serves every case; only the back end's manifest reply changes between them.
  const Updater updater = make_updater();
  for (const auto& c : cases) {
    backend.reply(std::string(kManifestPath), c.reply);
    const UpdateCheck result = updater.check();
    if (!c.error.empty()) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_THAT(result.error(), HasSubstr(c.error)) << c.name;
    } else if (c.offered.empty()) {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_FALSE(*result) << c.name;
    } else {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      ASSERT_TRUE(*result) << c.name;
      EXPECT_EQ((*result)->version, c.offered) << c.name;
      EXPECT_EQ((*result)->current_version, "1.6.10") << c.name;
      EXPECT_EQ((*result)->date, "2026-12-01T10:00:00Z") << c.name;
      EXPECT_EQ((*result)->notes, "Faster overlay") << c.name;
      EXPECT_EQ((*result)->package.url, "https://cdn.example/p") << c.name;
    }
  }
  // Checks that the manifest is fetched with GET and asks for JSON.
  const auto requests = backend.requests_to(kManifestPath);
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().method, "GET");
  EXPECT_EQ(requests.front().header("Accept"), "application/json");
}

TEST_F(UpdaterTest, CheckFallsThroughToTheNextEndpoint) {
  FakeBackend second;
  // The second back end always offers 1.7.0, so a case passes only if the updater moved on to it.
  second.reply(std::string(kManifestPath), {200, manifest_text("1.7.0", "https://cdn.example/p", "c2ln")});
  const std::string second_endpoint = second.base_url() + std::string(kManifestPath);
  // A loopback address the test expects nothing to listen on, standing for an unreachable
  // endpoint.
  const std::string closed = "http://127.0.0.1:1/api/desktop-update";

  struct Case {
    std::string name;
    std::vector<std::string> endpoints;
    BackendReply first_reply;
  };
  // In the unreachable case first_reply goes to the fixture's back end, which this case's
  // endpoints do not include.
  const Case cases[] = {
      {"first unreachable", {closed, second_endpoint}, {}},
      {"first answers an error", {endpoint(), second_endpoint}, {503, "busy", "text/plain"}},
      {"first answers no manifest", {endpoint(), second_endpoint}, {200, "{}"}},
  };
  for (const auto& c : cases) {
    backend.reply(std::string(kManifestPath), c.first_reply);
    const UpdateCheck result = make_updater(c.endpoints, options()).check();
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    ASSERT_TRUE(*result) << c.name;
    EXPECT_EQ((*result)->version, "1.7.0") << c.name;
  }

  // The first endpoint that answers a manifest decides, even "nothing newer".
  backend.reply(std::string(kManifestPath), {200, manifest_text("1.6.10", "https://cdn.example/p", "c2ln")});
  // Counting the second back end's requests before and after shows it is not asked once the first
  // answers a manifest that is not newer.
  const std::size_t asked = second.requests().size();
  const UpdateCheck decided = make_updater({endpoint(), second_endpoint}, options()).check();
  ASSERT_TRUE(decided);
  EXPECT_FALSE(*decided);
  EXPECT_EQ(second.requests().size(), asked);

  // With every endpoint failing, the text names each and why.
  backend.reply(std::string(kManifestPath), {404, "", "text/plain"});
  // Both endpoints fail, the closed one with a send error and the fixture's with 404, and the
  // error must name each with its reason.
  const UpdateCheck failed = make_updater({closed, endpoint()}, options()).check();
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(), AllOf(HasSubstr("no update endpoint answered"), HasSubstr(closed + ": error sending"),
                                    HasSubstr(endpoint() + ": 404 Not Found")));
}

TEST_F(UpdaterTest, CheckOverHttpsTrustsOnlyTheGivenCa) {
  const auto& certificate = test::shared_test_certificate();
  // Serves TLS with the shared test certificate.
  FakeBackend secure(certificate.cert_pem, certificate.key_pem);
  secure.reply(std::string(kManifestPath), {200, manifest_text("1.7.0", "https://cdn.example/p", "c2ln")});
  const std::string secure_endpoint = secure.base_url() + std::string(kManifestPath);

  UpdaterOptions with_ca = options();
  // Only an updater given that certificate's CA file through ca_file accepts the server; the
  // default trust yields a certificate error.
  with_ca.ca_file = test::write_ca_file(certificate);
  const UpdateCheck trusted = make_updater({secure_endpoint}, with_ca).check();
  ASSERT_TRUE(trusted) << trusted.error();
  EXPECT_TRUE(*trusted);

  const UpdateCheck untrusted = make_updater({secure_endpoint}, options()).check();
  ASSERT_FALSE(untrusted);
  EXPECT_THAT(untrusted.error(), HasSubstr("certificate"));
}

TEST_F(UpdaterTest, DownloadReportsEveryPieceAndVerifiesBothSignatureVariants) {
  const std::string bytes = package_bytes(300'000);
  backend.reply(std::string(kPackagePath), {200, bytes, "application/octet-stream"});
  const Updater updater = make_updater();
  // Both signature forms must verify: the prehashed "ED" form and the legacy "Ed" form, chosen by
  // SignOptions::legacy.
  for (const bool legacy : {false, true}) {
    std::vector<DownloadProgress> progress;
    auto package = updater.download(offer_for(bytes, SignOptions::legacy(legacy)),
                                    [&](const DownloadProgress& p) { progress.push_back(p); });
    ASSERT_TRUE(package) << "legacy " << legacy << ": " << package.error();
    EXPECT_EQ(test::read_file(package->file()), bytes);
    // The downloaded file is readable and writable by its owner alone.
    EXPECT_EQ(std::filesystem::status(package->file()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(package->version(), "1.7.0");
    EXPECT_EQ(package->trusted_comment(), SignOptions{}.trusted_comment);
    // 300,000 bytes must arrive in more than one progress report, each naming the full content
    // length.
    EXPECT_GT(progress.size(), 1u);
    const auto total =
        std::accumulate(progress.begin(), progress.end(), std::uint64_t{0},
                        [](std::uint64_t sum, const DownloadProgress& p) { return sum + p.chunk_length; });
    EXPECT_EQ(total, bytes.size());
    for (const auto& p : progress) EXPECT_EQ(p.content_length, bytes.size());
  }
}

// A signature binds its package to one release: a package signed for an
// older version, another platform or another file is refused, and so is an
// offer of a version that is not newer, however well signed.
TEST_F(UpdaterTest, ASignatureMustNameTheOfferedReleaseAndItMustBeNewer) {
  // Each case signs the same bytes with a different trusted comment. The updater refuses any
  // comment other than the one derived from the offered version, the target and the package file
  // name. It also refuses versions not newer than 1.6.10, however well signed.
  const std::string bytes = package_bytes(10'000);
  backend.reply(std::string(kPackagePath), {200, bytes, "application/octet-stream"});
  const Updater updater = make_updater();
  // offered defaults to 1.7.0, and the error text only needs to appear within the refusal.
  const struct {
    std::string name;
    std::string comment;
    std::string offered = "1.7.0";
    std::string error;
  } cases[] = {
      {"an older release's package", "fairwind 1.5.0 linux-x86_64 fairwind.AppImage", "1.7.0",
       "its signature is for \"fairwind 1.5.0 linux-x86_64 fairwind.AppImage\", not for \"fairwind 1.7.0 "
       "linux-x86_64 fairwind.AppImage\""},
      {"another platform's package", "fairwind 1.7.0 linux-aarch64 fairwind.AppImage", "1.7.0", "linux-aarch64"},
      {"another file", "fairwind 1.7.0 linux-x86_64 other.AppImage", "1.7.0", "other.AppImage"},
      {"minisign's own comment", "timestamp:1767225600\tfile:fairwind.AppImage", "1.7.0", "\\x09"},
      {"a downgrade offered as such", "fairwind 1.6.9 linux-x86_64 fairwind.AppImage", "1.6.9",
       "version 1.6.9 is not newer than 1.6.10"},
      {"the running version again", "fairwind 1.6.10 linux-x86_64 fairwind.AppImage", "1.6.10",
       "version 1.6.10 is not newer than 1.6.10"},
  };
  // The offer's version is overwritten per case, so the downgrade cases offer 1.6.9 and 1.6.10
  // with matching comments and fail only on the version.
  for (const auto& c : cases) {
    SignOptions sign;
    sign.trusted_comment = c.comment;
    UpdateOffer offer = offer_for(bytes, sign);
    offer.version = c.offered;
    const auto package = updater.download(offer);
    ASSERT_FALSE(package) << c.name;
    EXPECT_THAT(package.error(), AllOf(HasSubstr("the update package was refused: "), HasSubstr(c.error))) << c.name;
  }
  // The file name is the URL's last path segment without its query or fragment, so a URL ending in
  // F_2.0.0.AppImage?sig=1#x gives F_2.0.0.AppImage.
  EXPECT_EQ(expected_trusted_comment("2.0.0", "linux-x86_64", "https://d.gg/2.0.0/F_2.0.0.AppImage?sig=1#x"),
            "fairwind 2.0.0 linux-x86_64 F_2.0.0.AppImage");
}

// A plain-http server on a loopback port of its own, on a thread of its own,
// whose every GET is answered by `respond`.
class PackageServer {
 public:
  explicit PackageServer(std::function<void(httplib::Response&)> respond) {
    // The ".*" pattern sends every GET path to respond, so url()'s path is never checked.
    server_.Get(".*",
                [respond = std::move(respond)](const httplib::Request&, httplib::Response& res) { respond(res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() reaches only a server that listens already.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
  ~PackageServer() { stop(); }
  // The join happens only while the thread is joinable, so a second call, such as the destructor
  // after an explicit stop, does nothing.
  void stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/fairwind.AppImage"; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A server that streams its answer in chunked encoding, without Content-Length.
class ChunkedServer {
 public:
  // Members initialise in declaration order, so body_ is set before server_ starts serving on its
  // thread.
  explicit ChunkedServer(std::string body)
      : body_(std::move(body)), server_([this](httplib::Response& res) {
          res.set_chunked_content_provider(
              "application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
                if (offset < body_.size()) {
                  // Sends at most 4096 bytes from the given offset per call. 50,000 bytes go out
                  // as 12 pieces of 4096 and one of 848, and then done ends the stream.
                  sink.write(body_.data() + offset, std::min<std::size_t>(4096, body_.size() - offset));
                } else {
                  sink.done();
                }
                return true;
              });
        }) {}
  std::string url() const { return server_.url(); }

 private:
  std::string body_;
  PackageServer server_;
};

// A chunked reply has no Content-Length, so every report's content_length is empty while the chunk
// lengths still add up to the size.
TEST_F(UpdaterTest, DownloadWithoutContentLengthReportsNoTotal) {
  const std::string bytes = package_bytes(50'000);
  ChunkedServer server(bytes);
  UpdateOffer offer = offer_for(bytes);
  offer.package.url = server.url();
  std::vector<DownloadProgress> progress;
  auto package = make_updater().download(offer, [&](const DownloadProgress& p) { progress.push_back(p); });
  ASSERT_TRUE(package) << package.error();
  EXPECT_EQ(test::read_file(package->file()), bytes);
  ASSERT_FALSE(progress.empty());
  std::uint64_t total = 0;
  for (const auto& p : progress) {
    EXPECT_EQ(p.content_length, std::nullopt);
    total += p.chunk_length;
  }
  EXPECT_EQ(total, bytes.size());
}

// A server that answers with its headers, promising a large package, and then
// sends one byte now and then, far below any useful speed, until it is told
// to stop or the client goes away.
class TricklingServer {
 public:
  TricklingServer()
      : server_([this](httplib::Response& res) {
          // Promises 1 << 20 bytes but writes one byte per call followed by a 200 ms pause, about
          // five bytes a second. Returning false ends the response.
          res.set_content_provider(std::size_t{1} << 20, "application/octet-stream",
                                   [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                     // stopping_ is checked before the write and again after the
                                     // pause, so stop takes effect within one pause.
                                     if (stopping_) return false;
                                     if (!sink.write("x", 1)) return false;
                                     // The pace of the trickle, not a wait for a result.
                                     std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                     return !stopping_;
                                   });
        }) {}
  ~TricklingServer() { stop(); }
  // Ends the trickle, closing any download still open.
  void stop() {
    // The flag is set before the server stops, so the provider returns false instead of writing
    // on.
    stopping_ = true;
    server_.stop();
  }
  std::string url() const { return server_.url(); }

 private:
  // Atomic because the test thread writes it while the server thread reads it.
  std::atomic<bool> stopping_{false};
  // Declared after stopping_, so it is destroyed first and its thread is joined while stopping_
  // still exists.
  PackageServer server_;
};

// A server that keeps the download open with a byte now and then is given up
// on once the transfer stays below the low-speed limit for the set time; the
// total bound (a quarter of an hour) is never what ends it.
TEST_F(UpdaterTest, ATricklingDownloadEndsWithAnError) {
  TricklingServer server;
  UpdaterOptions options = this->options();
  // Only low_speed_time is shortened; the two asserts keep the total and low-speed byte limits at
  // their defaults, so the error can only come from the low-speed rule.
  options.download_limits.low_speed_time = std::chrono::seconds(1);
  ASSERT_EQ(options.download_limits.total, kUpdateDownloadLimits.total);
  ASSERT_EQ(options.download_limits.low_speed_bytes, kUpdateDownloadLimits.low_speed_bytes);
  const Updater updater = make_updater({endpoint()}, options);
  UpdateOffer offer = offer_for("never sent");
  offer.package.url = server.url();
  std::atomic<std::uint64_t> received{0};
  // The download runs on its own thread so the test can bound its wait at 30 seconds.
  auto download = std::async(std::launch::async, [&] {
    return updater.download(offer, [&](const DownloadProgress& p) { received += p.chunk_length; });
  });
  const bool ended = download.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // A download still open at the deadline is closed by the server so the
  // test can end; it fails either way.
  server.stop();
  ASSERT_TRUE(ended) << "the download was still open after 30 s, " << received << " bytes in";
  const auto package = download.get();
  ASSERT_FALSE(package);
  EXPECT_THAT(package.error(), AllOf(HasSubstr("the update download failed: "), HasSubstr("too slow")));
  EXPECT_GT(received, 0u) << "the server trickled, it did not stay silent";
}

TEST_F(UpdaterTest, DownloadRefusesWhatDoesNotVerify) {
  const std::string bytes = package_bytes(20'000);
  std::string tampered = bytes;
  // Flips the lowest bit of one byte, so the package keeps its size and differs in content only.
  tampered[12'345] ^= 0x01;
  const TestKeyPair stranger;
  // key_id_text writes each byte as two hex digits, so eight 9s appear as 0909090909090909 in the
  // error.
  const MinisignKeyId unknown_id{9, 9, 9, 9, 9, 9, 9, 9};
  std::string relabelled = signer.signature_file(bytes);
  // Rewrites the version in the trusted comment line while keeping the global signature, so only
  // the trusted comment check can fail.
  relabelled.replace(relabelled.find("fairwind 1.7.0"), 10, "fairwind 9");

  struct Case {
    std::string name;
    BackendReply reply;
    std::string signature;
    std::string error;
    // Only the last case lowers the limit, to 1000 bytes against a 20,000-byte package.
    std::size_t max_bytes = kUpdateDownloadLimits.max_body_bytes;
  };
  const Case cases[] = {
      {"tampered package", {200, tampered}, signer.signature_base64(bytes), "does not match its signature"},
      {"signed by another key",
       {200, bytes},
       stranger.signature_base64(bytes),
       "signed with key " + key_id_text(stranger.key_id())},
      {"wrong key id",
       {200, bytes},
       signer.signature_base64(bytes, SignOptions::claiming(unknown_id)),
       "signed with key 0909090909090909"},
      {"tampered trusted comment", {200, bytes}, base64_encode(relabelled), "trusted comment does not match"},
      {"missing package",
       {404, "not here", "text/plain"},
       signer.signature_base64(bytes),
       "the update download failed: 404 Not Found"},
      {"larger than allowed", {200, bytes}, signer.signature_base64(bytes), "larger than 1000 bytes", 1000},
  };
  for (const auto& c : cases) {
    backend.reply(std::string(kPackagePath), c.reply);
    UpdaterOptions limited = options();
    limited.download_limits.max_body_bytes = c.max_bytes;
    UpdateOffer offer = offer_for(bytes);
    offer.package.signature = c.signature;
    std::uint64_t reported = 0;
    auto package = make_updater({endpoint()}, limited).download(offer, [&](const DownloadProgress& p) {
      reported += p.chunk_length;
    });
    ASSERT_FALSE(package) << c.name;
    EXPECT_THAT(package.error(), HasSubstr(c.error)) << c.name;
    // A non-200 body must not be counted as progress.
    if (c.reply.status != 200) {
      EXPECT_EQ(reported, 0u) << c.name << ": an error page is no progress";
    }
  }

  // A signature that cannot be read fails before anything is downloaded.
  const std::size_t before = backend.requests_to(kPackagePath).size();
  UpdateOffer unreadable = offer_for(bytes);
  unreadable.package.signature = base64_encode("not a signature");
  auto refused = make_updater().download(unreadable);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("the update package was refused: the signature is not a minisign"));
  EXPECT_EQ(backend.requests_to(kPackagePath).size(), before);
}

TEST_F(UpdaterTest, InstallReplacesTheAppImageAtomically) {
  test::TempDir dir;
  const auto appimage = dir / "Fairwind.AppImage";
  test::write_file(appimage, "old version");
  ::chmod(appimage.c_str(), 0700);
  const auto link = dir / "fairwind";
  std::filesystem::create_symlink(appimage, link);

  const std::string bytes = package_bytes(40'000);
  // Installs through the file's own path and through a symlink to it; through the link, the file
  // it leads to is replaced and the link survives.
  for (const auto& given : {appimage, link}) {
    UpdaterOptions with = options();
    with.appimage = given;
    const Updater updater = make_updater({endpoint()}, with);
    ASSERT_TRUE(updater.install(downloaded(updater, bytes))) << given;
    EXPECT_EQ(test::read_file(appimage), bytes) << given;
    EXPECT_EQ(std::filesystem::status(appimage).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0755))
        << given;
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << given << ": the link still leads to the program";
    // Nothing is left beside the program but the program and its link.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("Fairwind.AppImage", "fairwind")) << given;
    // Puts the old content back so the next round must write again.
    test::write_file(appimage, "old version");
  }
}

TEST_F(UpdaterTest, InstallRefusesWhenNotRunningAsAnAppImage) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::string name;
    std::optional<std::filesystem::path> appimage;
    std::string error;
  };
  const Case cases[] = {
      {"no AppImage", std::nullopt, "the program does not run as an AppImage"},
      {"a folder", dir / "folder", "is not a regular file"},
      {"a missing file", dir / "gone.AppImage", "is not a regular file"},
  };
  const std::string bytes = package_bytes(1000);
  for (const auto& c : cases) {
    UpdaterOptions with = options();
    with.appimage = c.appimage;
    const Updater updater = make_updater({endpoint()}, with);
    // Each download succeeds; only install refuses, naming why the path is unusable.
    auto installed = updater.install(downloaded(updater, bytes));
    ASSERT_FALSE(installed) << c.name;
    EXPECT_THAT(installed.error(), AllOf(HasSubstr("installing updates is not supported for this kind of installation"),
                                         HasSubstr(c.error)))
        << c.name;
  }
  // A refused install does not create the missing file.
  EXPECT_FALSE(std::filesystem::exists(dir / "gone.AppImage"));
}

TEST(ReplaceFileTest, AFailedReplaceLeavesNoTemporaryFile) {
  test::TempDir dir;
  // A non-empty folder cannot be renamed over, whoever runs the test.
  std::filesystem::create_directories(dir / "target" / "inside");
  // Renaming over a non-empty folder fails, forcing the failure path.
  auto replaced = replace_file_atomically(dir / "target", "new bytes");
  ASSERT_FALSE(replaced);
  EXPECT_THAT(replaced.error(), HasSubstr("cannot replace"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  // The single entry is the target folder, so no temporary file was left beside it.
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace fairwind
