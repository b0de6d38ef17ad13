// An update offered by the test origin: the page learns the version without
// downloading, and a package that does not match its signature is downloaded
// with progress reported to every page, then refused: nothing is installed
// and the program keeps running.
#include <sys/stat.h>

#include <fstream>

#include "e2e/e2e_fixture.hpp"
#include "update/signing.hpp"

namespace fairwind::e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kPackagePath = "/e2e/packages/Fairwind_9.9.9_amd64.AppImage";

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
                 (folder / "package.minisig").string() + "' -t 'fairwind 9.9.9 linux-x86_64' </dev/null");
  std::string signature = read_file(folder / "package.minisig");
  fs::remove_all(folder);
  return signature;
}

TEST_F(EndToEnd, OfferedUpdateDownloadsWithProgressAndATamperedPackageIsRefused) {
  const std::string genuine = package_bytes(300 * 1024);
  std::string tampered = genuine;
  tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 0x01);

  platform({{"preloader", {step::emit("preloader:ready")}},
            {"main",
             {step::call("check_update_with_channel", {{"channel", "test"}, {"autoInstall", false}}, "offered"),
              step::call("check_update_with_channel", {{"channel", "Test"}, {"autoInstall", false}}, "other"),
              step::signal("install"),
              step::call("check_update_with_channel", {{"channel", "test"}, {"autoInstall", true}}, "tampered"),
              step::mark("done")}}});
  const json manifest = {
      {"version", "9.9.9"},
      {"notes", "Faster overlay."},
      {"pub_date", "2026-12-01T10:00:00Z"},
      {"platforms",
       {{"linux-x86_64",
         {{"url", platform().origin() + kPackagePath}, {"signature", base64_encode(release_signature(genuine))}}},
        {"windows-x86_64", {{"url", "https://example.invalid/setup.exe"}, {"signature", "x"}}}}}};
  platform().server().reply("/api/desktop-update", {200, manifest.dump(), "application/json", {}});
  platform().server().reply(kPackagePath, {200, tampered, "application/octet-stream", {}});

  // The program runs "from an AppImage" that an install would replace.
  const fs::path appimage = home() / "Fairwind.AppImage";
  std::ofstream(appimage, std::ios::binary) << "the installed build";
  fs::permissions(appimage, fs::perms::owner_all);
  start_program({"APPIMAGE=" + appimage.string()});

  const auto offered = platform().wait_answer("main", "offered");
  const auto other = platform().wait_answer("main", "other");
  ASSERT_TRUE(offered && other) << platform().transcript();
  EXPECT_EQ(offered->text(), R"("9.9.9")");
  // Only "test" itself is the test channel; the other one is not reachable
  // here.
  EXPECT_EQ(other->text(), "null");
  EXPECT_EQ(platform().requests_to("/api/desktop-update").size(), 1u);
  EXPECT_TRUE(platform().requests_to(kPackagePath).empty()) << "downloaded without being asked to install";

  // Every page listens before the download starts (the overlay's page opens
  // a moment after the main page).
  ASSERT_TRUE(platform().wait_done("overlay"));
  platform().signal("install");
  ASSERT_TRUE(wait_for_main_mark("done", 60s));
  const auto answer = platform().wait_answer("main", "tampered");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text(), R"("9.9.9")");
  EXPECT_EQ(platform().requests_to(kPackagePath).size(), 1u);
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

}  // namespace
}  // namespace fairwind::e2e
