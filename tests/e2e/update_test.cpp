// An update offered on the release channel: the production origin, which the
// program reaches over https with its certificate checked against the system's
// CAs, is served here on loopback inside the test's own namespaces. The page
// learns the version without downloading; a package that does not match its
// signature is downloaded with progress reported to every page, then refused:
// nothing is installed and the program keeps running. The same package
// untouched is installed.
#include <fstream>

#include "e2e/e2e_fixture.hpp"
#include "e2e/private_machine.hpp"
#include "fairwind/settings.hpp"
#include "support/tls_cert.hpp"
#include "update/signing.hpp"

namespace fairwind::e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kManifestPath = "/api/desktop-update";
constexpr const char* kPackagePath = "/downloads/9.9.9/Fairwind_9.9.9_amd64.AppImage";

std::string package_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The signature file a release signer makes: with the secret key of the
// program's compiled-in public key when the build names one (scripts/test.sh
// makes such a key pair for its build), else with a key of the test's own,
// which the program refuses as well.
std::string release_signature(const std::string& bytes) {
  const std::string secret_key = FAIRWIND_E2E_UPDATER_SECRET_KEY;
  if (secret_key.empty()) return test::TestKeyPair().signature_file(bytes);
  const fs::path folder = fs::temp_directory_path() / ("fairwind-e2e-sign-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "package", std::ios::binary) << bytes;
  test::run_tool("minisign -S -s '" + secret_key + "' -m '" + (folder / "package").string() + "' -x '" +
                 (folder / "package.minisig").string() +
                 "' -t 'fairwind 9.9.9 linux-x86_64 Fairwind_9.9.9_amd64.AppImage' </dev/null");
  std::string signature = read_file(folder / "package.minisig");
  fs::remove_all(folder);
  return signature;
}

// The production origin on 127.0.0.1:443 with a certificate for its host,
// issued by a CA that the test's namespaces trust; none where the machine
// cannot be made to serve it.
std::unique_ptr<test::FakeBackend> production_origin() {
  static const test::TestCertificate certificate = test::make_test_certificate({settings::production_domain});
  static const bool served = serve_host_locally(settings::production_domain, certificate.ca_pem);
  if (!served) return nullptr;
  return std::make_unique<test::FakeBackend>(certificate.cert_pem, certificate.key_pem, 443);
}

// The origin offers version 9.9.9 with a package whose signature was made over
// `signed_bytes` and which serves `served`.
void offer_update(test::FakeBackend& origin, const std::string& served, const std::string& signed_bytes) {
  const std::string base = settings::production_backend_origin;
  const json manifest = {
      {"version", "9.9.9"},
      {"notes", "Faster overlay."},
      {"pub_date", "2026-12-01T10:00:00Z"},
      {"platforms",
       {{"linux-x86_64", {{"url", base + kPackagePath}, {"signature", base64_encode(release_signature(signed_bytes))}}},
        {"windows-x86_64", {{"url", base + "/downloads/9.9.9/setup.exe"}, {"signature", "x"}}}}}};
  origin.reply(kManifestPath, {200, manifest.dump(), "application/json", {}});
  origin.reply(kPackagePath, {200, served, "application/octet-stream", {}});
}

// The AppImage the program "runs from", which an install replaces.
fs::path installed_build(const fs::path& home) {
  const fs::path appimage = home / "Fairwind.AppImage";
  std::ofstream(appimage, std::ios::binary) << "the installed build";
  fs::permissions(appimage, fs::perms::owner_all);
  return appimage;
}

TEST_F(EndToEnd, OfferedUpdateDownloadsWithProgressAndATamperedPackageIsRefused) {
  auto origin = production_origin();
  if (!origin) GTEST_SKIP() << "the production origin cannot be served on this machine";
  const std::string genuine = package_bytes(300 * 1024);
  std::string tampered = genuine;
  tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 0x01);
  offer_update(*origin, tampered, genuine);

  platform({{"preloader", {step::emit("preloader:ready")}},
            {"main",
             {step::call("check_update_with_channel", {{"channel", "stable"}, {"autoInstall", false}}, "offered"),
              step::call("check_update_with_channel", {{"channel", "test"}, {"autoInstall", false}}, "test-channel"),
              step::signal("install"),
              step::call("check_update_with_channel", {{"channel", "stable"}, {"autoInstall", true}}, "tampered"),
              step::mark("done")}}});
  const fs::path appimage = installed_build(home());
  start_program({"APPIMAGE=" + appimage.string()});

  const auto offered = platform().wait_answer("main", "offered");
  const auto test_channel = platform().wait_answer("main", "test-channel");
  ASSERT_TRUE(offered && test_channel) << platform().transcript();
  EXPECT_EQ(offered->text(), R"("9.9.9")");
  const auto manifests = origin->requests_to(kManifestPath);
  ASSERT_EQ(manifests.size(), 1u);
  EXPECT_EQ(manifests[0].method, "GET");
  // "test" chooses the test origin, which a test build serves over plain http:
  // the program fetches updates over https only.
  EXPECT_EQ(test_channel->kind(), "error");
  EXPECT_TRUE(platform().requests_to(kManifestPath).empty());
  EXPECT_TRUE(origin->requests_to(kPackagePath).empty()) << "downloaded without being asked to install";

  // Every page listens before the download starts (the overlay's page opens
  // a moment after the main page).
  ASSERT_TRUE(platform().wait_done("overlay"));
  platform().signal("install");
  ASSERT_TRUE(wait_for_main_mark("done", 60s));
  const auto answer = platform().wait_answer("main", "tampered");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text(), R"("9.9.9")");
  EXPECT_EQ(origin->requests_to(kPackagePath).size(), 1u);
  EXPECT_TRUE(read_file(appimage) == "the installed build") << "the refused package was installed";

  // Every open page followed the download, chunk by chunk, to its end.
  for (const char* window : {"main", "overlay"}) {
    const auto progress = platform().events(window, "preloader:update-progress");
    ASSERT_FALSE(progress.empty()) << window;
    std::uint64_t received = 0;
    for (const auto& event : progress) {
      EXPECT_TRUE(event.text().starts_with(R"({"chunkLength":)")) << event.text();
      EXPECT_EQ(event.payload()["contentLength"], tampered.size()) << event.text();
      received += event.payload()["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(received, tampered.size()) << window;
  }
}

// The counterpart of the refusal above: the same package, untouched, is
// installed. It needs the secret key of the program's updater key.
TEST_F(EndToEnd, GenuineUpdateReplacesTheAppImage) {
  if (std::string_view(FAIRWIND_E2E_UPDATER_SECRET_KEY).empty())
    GTEST_SKIP() << "the build names no secret key for its updater key (scripts/test.sh makes a pair)";
  auto origin = production_origin();
  if (!origin) GTEST_SKIP() << "the production origin cannot be served on this machine";
  const std::string genuine = package_bytes(300 * 1024);
  offer_update(*origin, genuine, genuine);

  platform({{"preloader", {step::emit("preloader:ready")}},
            {"main",
             {step::call("check_update_with_channel", {{"channel", "stable"}, {"autoInstall", true}}, "genuine"),
              step::mark("done")}}});
  const fs::path appimage = installed_build(home());
  start_program({"APPIMAGE=" + appimage.string()});

  ASSERT_TRUE(wait_for_main_mark("done", 60s));
  const auto answer = platform().wait_answer("main", "genuine");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text(), R"("9.9.9")");
  EXPECT_TRUE(read_file(appimage) == genuine) << "the genuine package was not installed";
  EXPECT_NE(fs::status(appimage).permissions() & fs::perms::owner_exec, fs::perms::none);
}

}  // namespace
}  // namespace fairwind::e2e
