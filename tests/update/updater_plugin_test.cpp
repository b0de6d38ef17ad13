/*
 * Drives the updater plug-in end to end through a headless shell. Each test registers the plug-in
 * with settings that name a fake back end and the signer's public key. Pages then call check,
 * download, install or download_and_install, and the test inspects the answers, the progress
 * events and the AppImage file on disk. The fixture builds one package, offers it in a signed
 * manifest and serves it. call() queues a page call and then runs the queued tasks, so an answer
 * exists only after run_tasks. The refusal cases check that the AppImage keeps its old content
 * after any failed command.
 */
#include "update/updater_plugin.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "platform/headless/headless_shell.hpp"
#include "support/fake_backend.hpp"
#include "update/signing.hpp"
#include "update/temp_dir.hpp"

namespace fairwind {
namespace {

using test::FakeBackend;
using test::TestKeyPair;
using ::testing::HasSubstr;

// Both paths are served by the same fake back end; the plug-in's endpoint and the manifest's
// package URL are both built from backend.base_url() plus these.
constexpr std::string_view kManifestPath = "/api/desktop-update";
constexpr std::string_view kPackagePath = "/releases/fairwind.AppImage";

// Pages of the production site call through the headless shell's page bridge
// and the real permission table; the plug-in's tasks run when the test says.
class UpdaterPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 70,000 bytes of 'n' with every 97th byte replaced by the low byte of its own index (index 0
    // becomes 0, index 97 becomes 97, index 194 becomes char 194), so the package is not one
    // repeated byte.
    bytes = std::string(70'000, 'n');
    for (std::size_t i = 0; i < bytes.size(); i += 97) bytes[i] = static_cast<char>(i);
    // The AppImage starts as "old version" so every test can tell whether install wrote to it.
    appimage = dir / "Fairwind.AppImage";
    test::write_file(appimage, "old version");
    // Offers 1.7.0, newer than the 1.6.10 the plug-in is built with in register_plugin, so check
    // finds an update by default.
    offer("1.7.0");
    backend.reply(std::string(kPackagePath), {200, bytes, "application/octet-stream"});
  }

  void offer(std::string_view version) {
    // The signature always covers the fixture's bytes, so serving any other bytes under
    // kPackagePath yields a package that fails verification.
    nlohmann::json manifest = {
        {"version", version},
        {"notes", "Faster overlay"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", backend.base_url() + std::string(kPackagePath)}, {"signature", signer.signature_base64(bytes)}}}}}};
    backend.reply(std::string(kManifestPath), {200, manifest.dump()});
  }

  // Registers the plug-in as start-up does, with this test's settings.
  void register_plugin(bool with_settings = true, bool as_appimage = true) {
    // With no settings the plug-in is still registered, but check answers "the updater has no
    // settings", as one refusal case expects.
    std::optional<nlohmann::json> settings;
    if (with_settings) {
      settings = nlohmann::json{{"endpoints", {backend.base_url() + std::string(kManifestPath)}},
                                {"pubkey", signer.public_key_base64()}};
    }
    UpdaterOptions options;
    options.target = "linux-x86_64";
    // Without an AppImage path the plug-in can still check and download, but install refuses.
    options.appimage = as_appimage ? std::optional(appimage) : std::nullopt;
    // Lets the plug-in fetch the fake back end's plain-http loopback addresses.
    options.plain_http_on_loopback = true;
    // 1.6.10 is the running version every check compares against; the parse result is dereferenced
    // because the text is a valid version.
    shell.register_plugin("updater", make_updater_plugin(settings, *SemVer::parse("1.6.10"), options));
  }

  // The main window maps to the site's root, any other window to a path named after it, so each
  // window is a distinct caller.
  static PageCaller page(std::string window) {
    return {window, window, "https://fairwind-cup.gg/" + (window == "main" ? "" : window), true};
  }

  // The page of `window` calls "plugin:updater|<command>"; the task runs.
  Answer call(std::string command, std::string window = "main") {
    // page_call only queues the plug-in's task; run_tasks runs it, which is what puts the answer
    // into answers before it is read.
    const auto answers = shell.page_call(page(window), "plugin:updater|" + command);
    shell.run_tasks();
    EXPECT_EQ(answers->answers.size(), 1u) << command;
    // Falls back to an error answer so a missing reply fails the caller's checks instead of
    // reading the front of an empty vector.
    return answers->answers.empty() ? Answer(std::unexpected("no answer")) : answers->answers.front();
  }

  // The page of `window` listens for the progress event.
  void listen_for_progress(std::string window, std::uint64_t handler) {
    // The handler number is the test's own choice and differs per window, so each window holds its
    // own subscription.
    const auto answers =
        shell.page_call(page(window), "plugin:event|listen", {{"event", kDownloadProgressEvent}, {"handler", handler}});
    ASSERT_EQ(answers->answers.size(), 1u);
    ASSERT_TRUE(answers->answers.front()) << answers->answers.front().error();
  }

  // The progress payloads that reached the page of `window`.
  std::vector<nlohmann::json> progress_received(std::string_view window) const {
    std::vector<nlohmann::json> out;
    // Keeps only the progress event's payloads; other deliveries to the window are ignored.
    for (const auto& delivery : shell.page_deliveries(window))
      if (delivery.event == kDownloadProgressEvent) out.push_back(delivery.payload);
    return out;
  }

  // Members are destroyed in reverse order, so the shell and its plug-in go before the temporary
  // folder, the back end and the key pair.
  TestKeyPair signer;
  FakeBackend backend;
  test::TempDir dir;
  std::filesystem::path appimage;
  std::string bytes;
  HeadlessShell shell;
};

TEST_F(UpdaterPluginTest, CheckDownloadAndInstallInSteps) {
  register_plugin();
  const Answer found = call("check");
  ASSERT_TRUE(found) << found.error();
  // date is null because offer() puts no pub_date in the manifest.
  EXPECT_EQ(*found,
            (nlohmann::json{
                {"version", "1.7.0"}, {"currentVersion", "1.6.10"}, {"date", nullptr}, {"body", "Faster overlay"}}));

  listen_for_progress("main", 7);
  listen_for_progress("overlay", 8);
  const Answer fetched = call("download");
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(*fetched, nullptr);
  EXPECT_EQ(test::read_file(appimage), "old version") << "a download alone installs nothing";
  const auto progress = progress_received("main");
  ASSERT_FALSE(progress.empty());
  // Summing chunkLength over every event must give the package size, and each event must report
  // the full size, so no piece is lost or counted twice.
  std::uint64_t total = 0;
  for (const auto& payload : progress) {
    total += payload.at("chunkLength").get<std::uint64_t>();
    EXPECT_EQ(payload.at("contentLength"), bytes.size());
  }
  EXPECT_EQ(total, bytes.size());
  EXPECT_TRUE(progress_received("overlay").empty()) << "progress goes to the calling window only";

  const Answer installed = call("install");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, nullptr);
  // Only install writes the downloaded bytes over the AppImage.
  EXPECT_EQ(test::read_file(appimage), bytes);

  // The package is installed once; a second install needs a new download.
  EXPECT_THAT(call("install").error(), HasSubstr("no update to install"));
}

TEST_F(UpdaterPluginTest, DownloadAndInstallInOneCall) {
  register_plugin();
  ASSERT_TRUE(call("check"));
  listen_for_progress("overlay", 3);
  const Answer done = call("download_and_install", "overlay");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(test::read_file(appimage), bytes);
  EXPECT_FALSE(progress_received("overlay").empty());
}

TEST_F(UpdaterPluginTest, ASecondDownloadWhileOneRunsIsRefused) {
  register_plugin();
  ASSERT_TRUE(call("check"));
  // While the package request is in flight, another page asks again; its task
  // runs at once on the server's thread.
  std::shared_ptr<const PageCallAnswers> second;
  std::atomic<bool> asked{false};
  // The second request is made from inside the back end's request hook, so it reaches the plug-in
  // while the first download is still in flight.
  backend.on_request([&](const test::BackendRequest& request) {
    // exchange lets only the first package request trigger the second call, and manifest requests
    // are ignored.
    if (request.path != kPackagePath || asked.exchange(true)) return;
    second = shell.page_call(page("overlay"), "plugin:updater|download_and_install");
    shell.run_tasks();
  });
  const Answer first = call("download_and_install");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second);
  ASSERT_EQ(second->answers.size(), 1u);
  ASSERT_FALSE(second->answers.front());
  EXPECT_EQ(second->answers.front().error(), "an update is already being downloaded or installed");
  // The refused second call leaves the first download to finish and install normally.
  EXPECT_EQ(test::read_file(appimage), bytes);
}

TEST_F(UpdaterPluginTest, NothingNewerAnswersNull) {
  register_plugin();
  // Offering the running version itself makes check answer null.
  offer("1.6.10");
  const Answer none = call("check");
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, nullptr);
}

TEST_F(UpdaterPluginTest, RefusalsLeaveTheProgramAsItWas) {
  struct Case {
    std::string name;
    std::vector<std::string> commands;  // all but the last succeed
    std::string error;                  // of the last
    std::string offered;                // empty: the back end is down
    std::string served;                 // the package bytes served; empty: the signed ones
    bool with_settings;
    bool as_appimage;
  };
  //  name, commands, error, offered, served, settings, AppImage
  const Case cases[] = {
      {"download before a check", {"download"}, "no update to download", "1.7.0", "", true, true},
      {"download when nothing is newer", {"check", "download"}, "no update to download", "1.6.10", "", true, true},
      {"install before a download", {"check", "install"}, "no update to install", "1.7.0", "", true, true},
      {"tampered package",
       {"check", "download_and_install"},
       "does not match its signature",
       "1.7.0",
       "evil bytes",
       true,
       true},
      {"not an AppImage",
       {"check", "download_and_install"},
       "installing updates is not supported for this kind of installation",
       "1.7.0",
       "",
       true,
       false},
      {"no settings", {"check"}, "the updater has no settings", "1.7.0", "", false, true},
      {"back end down", {"check"}, "no update endpoint answered", "", "", true, true},
  };
  // Each case registers the plug-in with its own settings and AppImage choice, then sets the back
  // end's manifest and package replies before any command runs.
  for (const auto& c : cases) {
    register_plugin(c.with_settings, c.as_appimage);
    if (c.offered.empty()) {
      // A 503 on the manifest path makes every endpoint fail, giving "no update endpoint
      // answered".
      backend.reply(std::string(kManifestPath), {503, "", "text/plain"});
    } else {
      offer(c.offered);
    }
    // Served bytes other than the signed ones, such as "evil bytes", fail verification at download
    // time.
    backend.reply(std::string(kPackagePath), {200, c.served.empty() ? bytes : c.served, "application/octet-stream"});
    // Every command but the last must succeed, so the refusal comes from the intended step.
    for (std::size_t i = 0; i + 1 < c.commands.size(); ++i) ASSERT_TRUE(call(c.commands[i])) << c.name;
    const Answer last = call(c.commands.back());
    ASSERT_FALSE(last) << c.name;
    EXPECT_THAT(last.error(), HasSubstr(c.error)) << c.name;
    // Whatever refused, the AppImage keeps its old content.
    EXPECT_EQ(test::read_file(appimage), "old version") << c.name;
  }
}

}  // namespace
}  // namespace fairwind
