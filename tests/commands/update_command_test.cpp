// The update check command against local HTTPS back ends for both channels,
// with packages signed by a key made for the test and an AppImage file that a
// successful install replaces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <numeric>
#include <thread>

#include "commands/command_harness.hpp"
#include "support/fake_backend.hpp"
#include "support/log_capture.hpp"
#include "support/tls_cert.hpp"
#include "update/signing.hpp"
#include "update/temp_dir.hpp"

namespace fairwind {
namespace {

using nlohmann::json;
using test::BackendReply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Manifest path, asked on whichever channel's origin is chosen.
constexpr const char* kManifestPath = "/api/desktop-update";
constexpr const char* kPackagePath = "/releases/fairwind.AppImage";
// Written into the AppImage before each test, so an unchanged file shows that nothing was
// installed.
constexpr const char* kOldProgram = "the program as installed";

// Deterministic filler of the given size: the same size always yields the same bytes, so the
// signature made in offer() and the bytes served agree.
std::string package_bytes(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
  return out;
}

// Keeps only Warn records from the update commands' log target, so warnings from other modules do
// not change the counts.
std::vector<std::string> warnings(const test::CapturedLog& log) {
  std::vector<std::string> out;
  for (const auto& record : log.records())
    if (record.level == log::Level::Warn && record.target == "fairwind_desktop::commands::update_commands")
      out.push_back(record.message);
  return out;
}

class UpdateCommand : public ::testing::Test {
 protected:
  // Points both channels at the local HTTPS fakes and trusts their shared certificate through a CA
  // file. It also sets the signer's public key and the current version 1.6.10, so 1.7.0 counts as
  // newer and 1.6.10 does not. The target linux-x86_64 selects the manifest's platform entry, and
  // the AppImage starts out holding kOldProgram.
  UpdateCommand() {
    test::write_file(appimage, kOldProgram);
    h.env.update.test_origin = test_backend.base_url();
    h.env.update.production_origin = production.base_url();
    h.env.update.settings = {{"endpoints", {"https://fairwind-cup.gg/api/desktop-update"}},
                             {"pubkey", signer.public_key_base64()}};
    h.env.update.current_version = *SemVer::parse("1.6.10");
    h.env.update.options.ca_file = test::write_ca_file(test::shared_test_certificate());
    h.env.update.options.target = "linux-x86_64";
    h.env.update.options.appimage = appimage;
  }

  // Offers `version` on the production channel with `bytes` signed by the
  // test's key (or the signature of `signed_bytes` when given).
  void offer(std::string_view version, const std::string& bytes, bool chunked = false,
             std::optional<std::string> signed_bytes = std::nullopt) {
    // The package URL lives on the production fake. The signature covers signed_bytes when it is
    // given, so passing different bytes yields a package that fails verification.
    const json manifest = {{"version", version},
                           {"platforms",
                            {{"linux-x86_64",
                              {{"url", production.base_url() + kPackagePath},
                               {"signature", signer.signature_base64(signed_bytes.value_or(bytes))}}}}}};
    production.reply(kManifestPath, {200, manifest.dump()});
    // A chunked reply carries no total length, which the progress events then report as a null
    // contentLength.
    BackendReply package{200, bytes, "application/octet-stream"};
    package.chunked = chunked;
    production.reply(kPackagePath, package);
  }

  // Parses the payload of each update-progress event, in the order the shell received them.
  std::vector<json> progress_events() const {
    std::vector<json> out;
    for (const auto& event : h.shell.events()) {
      if (event.name == "preloader:update-progress") out.push_back(json::parse(event.text));
    }
    return out;
  }

  // Builds the command's two arguments.
  static json check(std::string channel, bool auto_install) {
    return {{"channel", std::move(channel)}, {"autoInstall", auto_install}};
  }

  test::TestKeyPair signer;
  // Both fakes serve HTTPS with the same shared test certificate that the constructor trusts
  // through ca_file.
  test::FakeBackend test_backend{test::shared_test_certificate().cert_pem, test::shared_test_certificate().key_pem};
  test::FakeBackend production{test::shared_test_certificate().cert_pem, test::shared_test_certificate().key_pem};
  test::TempDir folder;
  std::filesystem::path appimage = folder / "fairwind.AppImage";
  // Mutable so const helpers such as progress_events() can read its shell.
  mutable test::CommandHarness h;
};

// Channel matching is exact and case-sensitive. Only "test" asks the test back end; "Test",
// "TEST", "test " and "" all go to production. Both fakes answer 204, which the command reports as
// null.
TEST_F(UpdateCommand, OnlyTheExactChannelTestAsksTheTestBackEnd) {
  test_backend.reply(kManifestPath, {204, ""});
  production.reply(kManifestPath, {204, ""});
  const struct {
    const char* channel;
    bool test;
  } cases[] = {{"test", true}, {"stable", false}, {"Test", false}, {"TEST", false}, {"test ", false}, {"", false}};
  for (const auto& c : cases) {
    const auto before_test = test_backend.requests().size();
    const auto before_production = production.requests().size();
    EXPECT_EQ(h.text("check_update_with_channel", check(c.channel, true)), "null") << c.channel;
    EXPECT_EQ(test_backend.requests().size() - before_test, c.test ? 1u : 0u) << c.channel;
    EXPECT_EQ(production.requests().size() - before_production, c.test ? 0u : 1u) << c.channel;
  }
  EXPECT_EQ(test_backend.requests().back().path, kManifestPath);
}

// A manifest offering the current version answers null with or without autoInstall, and downloads
// nothing.
TEST_F(UpdateCommand, NothingNewerIsNull) {
  offer("1.6.10", package_bytes(1000));
  for (const bool install : {false, true})
    EXPECT_EQ(h.text("check_update_with_channel", check("stable", install)), "null");
  EXPECT_TRUE(production.requests_to(kPackagePath).empty());
  EXPECT_EQ(test::read_file(appimage), kOldProgram);
}

// A newer version without autoInstall answers only the version string: no download, no progress
// and no file change.
TEST_F(UpdateCommand, WithoutAutoInstallOnlyTheVersionIsAnswered) {
  offer("1.7.0", package_bytes(1000));
  EXPECT_EQ(h.text("check_update_with_channel", check("stable", false)), R"("1.7.0")");
  EXPECT_TRUE(production.requests_to(kPackagePath).empty());
  EXPECT_TRUE(progress_events().empty());
  EXPECT_EQ(test::read_file(appimage), kOldProgram);
}

// Runs once with a sized download of 300,000 bytes and once with a chunked one of 50,000 bytes.
// Each pass uses a fresh harness that copies h.env, so shell events from the first pass do not mix
// into the second.
TEST_F(UpdateCommand, InstallsAVerifiedPackageReportingEveryPiece) {
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "sized");
    test::CommandHarness run;
    run.env = h.env;
    const std::string bytes = package_bytes(chunked ? 50'000 : 300'000);
    offer("1.7.0", bytes, chunked);
    test::CapturedLog log;
    EXPECT_EQ(run.text("check_update_with_channel", check("stable", true)), R"("1.7.0")");
    EXPECT_EQ(test::read_file(appimage), bytes);
    EXPECT_TRUE(warnings(log).empty());

    // Summing chunkLength over all progress events must give the package size exactly, and the
    // download must arrive in more than one piece.
    std::uint64_t total = 0;
    std::size_t events = 0;
    for (const auto& event : run.shell.events()) {
      if (event.name != "preloader:update-progress") continue;
      ++events;
      const auto payload = json::parse(event.text);
      ASSERT_EQ(payload.size(), 2u);
      // Checks key order in the raw text, which the parsed object cannot show.
      EXPECT_THAT(event.text, StartsWith(R"({"chunkLength":)"));
      total += payload["chunkLength"].get<std::uint64_t>();
      if (chunked) {
        EXPECT_EQ(payload["contentLength"], nullptr);
      } else {
        EXPECT_EQ(payload["contentLength"], bytes.size());
      }
    }
    EXPECT_GT(events, 1u);
    EXPECT_EQ(total, bytes.size());
    // Puts the old program back so the next pass can again see a replacement.
    test::write_file(appimage, kOldProgram);
  }
}

TEST_F(UpdateCommand, APackageThatDoesNotVerifyInstallsNothing) {
  const std::string bytes = package_bytes(20'000);
  // One bit is flipped at offset 12,345 while the signature still covers the original bytes, so
  // verification must fail.
  std::string tampered = bytes;
  tampered[12'345] ^= 0x01;
  offer("1.7.0", tampered, false, bytes);
  test::CapturedLog log;
  // A failed install still answers the offered version, leaves the file untouched, logs one
  // warning and sets no exit code.
  EXPECT_EQ(h.text("check_update_with_channel", check("stable", true)), R"("1.7.0")");
  EXPECT_EQ(test::read_file(appimage), kOldProgram);
  const auto warned = warnings(log);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_THAT(warned[0], StartsWith("Update install failed (continuing): "));
  EXPECT_FALSE(h.shell.exit_code().has_value());
}

TEST_F(UpdateCommand, AnUnreachableBackEndIsOneWarningAndNull) {
  // The fake is destroyed when the lambda returns, so its URL points at a port nothing serves; the
  // check then fails with a single warning and answers null.
  h.env.update.production_origin = [] {
    test::FakeBackend gone(test::shared_test_certificate().cert_pem, test::shared_test_certificate().key_pem);
    return gone.base_url();
  }();
  test::CapturedLog log;
  EXPECT_EQ(h.text("check_update_with_channel", check("stable", true)), "null");
  const auto warned = warnings(log);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_THAT(warned[0], StartsWith("Update check failed (continuing without update): "));
}

// Each case breaks one setting on a fresh harness copied from h.env, so h.env itself stays intact.
// The answer must start with the listed rejection text, and production must never be asked.
TEST_F(UpdateCommand, SettingsTheUpdaterCannotUseAreTheAnswer) {
  const struct {
    const char* name;
    std::function<void(UpdateSource&)> change;
    const char* error;
  } cases[] = {
      {"an origin that is not a URL", [](UpdateSource& s) { s.production_origin = "updates"; }, "rejected: "},
      {"plain http away from this machine", [](UpdateSource& s) { s.production_origin = "http://fairwind-cup.gg"; },
       "rejected: the update endpoint"},
      {"a key of another kind", [](UpdateSource& s) { s.settings["pubkey"] = "RWQ*"; },
       "rejected: the updater's public key cannot be used"},
      {"no key", [](UpdateSource& s) { s.settings.erase("pubkey"); }, "rejected: invalid updater settings"},
  };
  for (const auto& c : cases) {
    test::CommandHarness run;
    run.env = h.env;
    c.change(run.env.update);
    EXPECT_THAT(run.text("check_update_with_channel", check("stable", true)), StartsWith(c.error)) << c.name;
  }
  EXPECT_TRUE(production.requests().empty());
}

// Missing or wrongly typed arguments are rejected with the argument named, before any request is
// made.
TEST_F(UpdateCommand, ArgumentsAreRequired) {
  EXPECT_EQ(h.text("check_update_with_channel", {{"channel", "test"}}),
            "rejected: command check_update_with_channel: argument \"autoInstall\" is missing");
  EXPECT_EQ(h.text("check_update_with_channel", {{"channel", nullptr}, {"autoInstall", true}}),
            "rejected: command check_update_with_channel: argument \"channel\" is invalid: expected a text");
  EXPECT_TRUE(production.requests().empty());
}

// While one install is under way a second one is refused: it answers its
// version, and its warning says why.
TEST_F(UpdateCommand, OneInstallAtATime) {
  const std::string bytes = package_bytes(10'000);
  offer("1.7.0", bytes);
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
  bool release = false;
  bool held_once = false;
  // Blocks only the first package download, with held_once letting later ones pass. It sets
  // holding and waits until the test sets release.
  production.on_request([&](const test::BackendRequest& request) {
    if (request.path != kPackagePath) return;
    std::unique_lock lock(mutex);
    if (held_once) return;
    held_once = holding = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });

  test::CapturedLog log;
  // The first call is started without waiting; a worker thread runs the shell's tasks so its
  // download can reach the blocking hook.
  auto first = h.start("check_update_with_channel", check("stable", true));
  std::thread worker([&] { h.shell.run_tasks(); });
  {
    std::unique_lock lock(mutex);
    // Waits up to ten seconds for the first download to be held before issuing the second call.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return holding; }));
  }
  // The second call, made while the first install is under way, still answers the version and logs
  // a single warning.
  EXPECT_EQ(h.text("check_update_with_channel", check("stable", true)), R"("1.7.0")");
  EXPECT_EQ(warnings(log), std::vector<std::string>{"Update install failed (continuing): another update is being "
                                                    "installed"});
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  worker.join();
  // After release, the first call finishes with its own answer and installs the package, and no
  // further warning appears.
  ASSERT_EQ(first->get().size(), 1u);
  EXPECT_EQ(first->get()[0].text, R"("1.7.0")");
  EXPECT_EQ(test::read_file(appimage), bytes);
  EXPECT_EQ(warnings(log).size(), 1u);
  // Clears the hook, since it captures locals that go out of scope when the test ends.
  production.on_request({});
}

}  // namespace
}  // namespace fairwind
