#include "lcu/lockfile.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "lcu/connector.hpp"
#include "support/log_capture.hpp"
#include "support/scripted_https_server.hpp"

namespace fairwind {
namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "fairwind-lockfile-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path write(const std::string& name, std::string_view content) const {
    const auto file = path_ / name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  fs::path path_;
};

LcuCredentials creds(std::string password, std::uint32_t pid, std::uint16_t port) {
  return LcuCredentials{Secret(std::move(password)), pid, port};
}

TEST(ReadLockfile, TableOfContents) {
  struct Case {
    std::string name;
    std::string content;
    std::optional<LcuCredentials> expected;
    bool logs_format_error = false;
  };
  const std::string max_size_line = "LeagueClient:1:2:" + std::string(kMaxLockfileBytes - 23, 'p') + ":https";
  const Case cases[] = {
      {"the client's line", "LeagueClient:1234:50000:pw:https", creds("pw", 1234, 50000)},
      {"line break at the end", "LeagueClient:1234:50000:pw:https\r\n", creds("pw", 1234, 50000)},
      {"blanks and tabs around", " \t LeagueClient:1234:50000:pw:https \n\n", creds("pw", 1234, 50000)},
      {"Unicode white space around", "\u3000\u00a0LeagueClient:1:2:pw:https\u2029\u0085", creds("pw", 1, 2)},
      {"six fields", "LeagueClient:7:8:pw:https:extra", creds("pw", 7, 8)},
      {"empty fifth field", "LeagueClient:7:8:pw:", creds("pw", 7, 8)},
      {"empty password", "LeagueClient:7:8::https", creds("", 7, 8)},
      {"password kept as it stands", "LeagueClient:7:8: p\u00e4 :https", creds(" p\u00e4 ", 7, 8)},
      {"plus sign before the port", "LeagueClient:7:+443:pw:https", creds("pw", 7, 443)},
      {"largest pid and port", "LeagueClient:4294967295:65535:pw:https", creds("pw", 4294967295u, 65535)},
      {"longest file read", max_size_line, creds(std::string(kMaxLockfileBytes - 23, 'p'), 1, 2)},
      {"four fields", "LeagueClient:1234:50000:pw", std::nullopt, true},
      {"empty file", "", std::nullopt, true},
      {"only white space", " \r\n", std::nullopt, true},
      {"port too large", "LeagueClient:1:70000:pw:https", std::nullopt},
      {"pid too large", "LeagueClient:4294967296:2:pw:https", std::nullopt},
      {"negative pid", "LeagueClient:-1:2:pw:https", std::nullopt},
      {"empty pid", "LeagueClient::2:pw:https", std::nullopt},
      {"blank before the port", "LeagueClient:1: 2:pw:https", std::nullopt},
      {"blank after the port", "LeagueClient:1:2 :pw:https", std::nullopt},
      {"two plus signs", "LeagueClient:1:++2:pw:https", std::nullopt},
      {"plus sign alone", "LeagueClient:1:+:pw:https", std::nullopt},
      {"hexadecimal port", "LeagueClient:1:0x10:pw:https", std::nullopt},
      {"non-ASCII digits", "LeagueClient:1:\uff12:pw:https", std::nullopt},
      {"not UTF-8", "LeagueClient:1:2:p\xffw:https", std::nullopt},
      {"over the size bound", max_size_line + "x", std::nullopt},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    const auto path = folder.write("lockfile", c.content);
    test::CapturedLog log;
    EXPECT_EQ(read_lockfile(path), c.expected) << c.name;
    const auto messages = log.messages();
    if (c.logs_format_error) {
      EXPECT_EQ(messages, std::vector<std::string>{"lockfile format invalid: \"" + path.string() + "\""}) << c.name;
      EXPECT_EQ(log.records().at(0).level, log::Level::Error);
      EXPECT_EQ(log.records().at(0).target, "fairwind_desktop::lcu::connector");
    } else {
      EXPECT_TRUE(messages.empty()) << c.name;
    }
  }
}

TEST(ReadLockfile, WhatIsNotAReadableFileGivesNothingSilently) {
  TempFolder folder;
  fs::create_directory(folder.path() / "lockfile-folder");
  ::mkfifo((folder.path() / "fifo").c_str(), 0600);
  test::CapturedLog log;
  for (const auto& path : {folder.path() / "missing", folder.path() / "lockfile-folder", folder.path() / "fifo"}) {
    EXPECT_EQ(read_lockfile(path), std::nullopt) << path;
  }
  EXPECT_TRUE(log.records().empty());
}

TEST(ReadLockfile, ALinkInPlaceOfTheLockfileIsNotFollowed) {
  TempFolder folder;
  const auto real = folder.write("real-lockfile", "LeagueClient:1:2:pw:https");
  ASSERT_TRUE(read_lockfile(real));
  fs::create_symlink(real, folder.path() / "lockfile");
  EXPECT_EQ(read_lockfile(folder.path() / "lockfile"), std::nullopt);
}

TEST(WineLockfilePaths, SameFourFoldersInsideTheDefaultPrefix) {
  EXPECT_EQ(wine_lockfile_paths("/opt/league", "/home/u"),
            (std::vector<fs::path>{
                "/opt/league/drive_c/Riot Games/League of Legends/lockfile",
                "/opt/league/dosdevices/d:/Riot Games/League of Legends/lockfile",
                "/opt/league/drive_c/Program Files/Riot Games/League of Legends/lockfile",
                "/opt/league/dosdevices/d:/Program Files/Riot Games/League of Legends/lockfile",
            }));

  struct Case {
    const char* prefix;
    const char* home;
    std::optional<fs::path> first;
  };
  const Case cases[] = {
      {nullptr, "/home/u", "/home/u/.wine/drive_c/Riot Games/League of Legends/lockfile"},
      {"", "/home/u", "/home/u/.wine/drive_c/Riot Games/League of Legends/lockfile"},
      {"relative/prefix", "/home/u", "/home/u/.wine/drive_c/Riot Games/League of Legends/lockfile"},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "relative-home", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto paths = wine_lockfile_paths(c.prefix, c.home);
    if (c.first) {
      ASSERT_EQ(paths.size(), 4u);
      EXPECT_EQ(paths.front(), *c.first);
    } else {
      EXPECT_TRUE(paths.empty());
    }
    for (const auto& path : paths) EXPECT_TRUE(path.is_absolute()) << path;
  }
}

TEST(WineProgramPath, AWindowsPathThroughThePrefixsDriveLinks) {
  const fs::path prefix = "/games/prefix";
  const struct {
    std::string_view program;
    std::optional<fs::path> path;
  } cases[] = {
      {R"(C:\Riot Games\League of Legends\LeagueClientUx.exe)",
       "/games/prefix/dosdevices/c:/Riot Games/League of Legends/LeagueClientUx.exe"},
      {R"(d:\Games\LeagueClientUx.exe)", "/games/prefix/dosdevices/d:/Games/LeagueClientUx.exe"},
      {R"(E:/Games/LeagueClientUx.exe)", "/games/prefix/dosdevices/e:/Games/LeagueClientUx.exe"},
      {R"(\\?\C:\Games\LeagueClientUx.exe)", "/games/prefix/dosdevices/c:/Games/LeagueClientUx.exe"},
      {R"(\??\C:\Games\LeagueClientUx.exe)", "/games/prefix/dosdevices/c:/Games/LeagueClientUx.exe"},
      {"/opt/league/LeagueClientUx.exe", "/opt/league/LeagueClientUx.exe"},
      {"LeagueClientUx.exe", std::nullopt},
      {R"(Riot\LeagueClientUx.exe)", std::nullopt},
      {R"(C:LeagueClientUx.exe)", std::nullopt},
      {R"(1:\LeagueClientUx.exe)", std::nullopt},
      {R"(\\server\share\LeagueClientUx.exe)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(wine_program_path(c.program, prefix), c.path) << c.program;
  EXPECT_EQ(wine_program_path(R"(C:\x.exe)", "relative/prefix"), std::nullopt);
}

TEST(AuthHeader, BasicOfRiotAndThePassword) {
  const std::string_view passwords[] = {"", "p", "pw", "pwd", "Xy7_-aBcDeFgHiJkLmNoPq", "p\u00e4ss:w\u00f6rd"};
  for (const auto password : passwords) {
    auto connector = new_connector({.processes = system_process_list(), .fixed_lockfile_paths = {}});
    EXPECT_EQ(auth_header(connector), std::nullopt);
    connector.credentials = creds(std::string(password), 1, 2);
    const auto header = auth_header(connector);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->expose(), test::expected_basic_authorization(password)) << password;
  }
  auto connector = new_connector({.processes = system_process_list(), .fixed_lockfile_paths = {}});
  connector.credentials = creds("", 1, 2);
  EXPECT_EQ(auth_header(connector)->expose(), "Basic cmlvdDo=");
  EXPECT_EQ(lcu_base_url(connector), "https://127.0.0.1:2");
}

}  // namespace
}  // namespace fairwind
