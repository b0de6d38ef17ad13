#include "lcu/lockfile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

#include "log/log.hpp"
#include "os/private_folder.hpp"
#include "os/small_file.hpp"
#include "text/ascii.hpp"
#include "text/quote.hpp"
#include "text/utf8.hpp"

namespace fairwind {

namespace {

namespace fs = std::filesystem;

// An optional "+" and at least one ASCII digit, within the width of T.
template <typename T>
std::optional<T> parse_unsigned(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  T value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value, 10);
  // from_chars takes no sign and no blank, so anything else stops it early.
  if (ec != std::errc{} || end != field.data() + field.size()) return std::nullopt;
  return value;
}

constexpr std::array<std::string_view, 2> kInstallFolders = {"Riot Games/League of Legends",
                                                             "Program Files/Riot Games/League of Legends"};

// The lockfile's path without links when it is the player's own file and
// nobody but the player and root can change it or the folders above it.
// Anyone who may write in its folder could put a lockfile there (or one in
// place of the client's), and it would name the port the program's requests
// go to. Nothing, and a debug record saying why, otherwise.
std::optional<fs::path> players_lockfile(const fs::path& path) {
  const auto refused = [&](std::string_view why) -> std::optional<fs::path> {
    log::debug(kConnectorTarget, "lockfile {} is not used: {}", debug_quoted(path.string()), why);
    return std::nullopt;
  };
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (!fs::exists(status)) return std::nullopt;
  // The client writes a plain file, never a link.
  if (fs::is_symlink(status)) return refused("a link, which is not followed");
  auto closed = closed_path(path);
  if (!closed) return refused(closed.error());
  struct stat info {};
  if (::lstat(closed->c_str(), &info) != 0) return std::nullopt;
  if (info.st_uid != ::geteuid()) return refused("it belongs to another user");
  return std::move(*closed);
}

}  // namespace

std::optional<LcuCredentials> read_lockfile(const fs::path& path) {
  const auto file = players_lockfile(path);
  if (!file) return std::nullopt;
  // A FIFO or a device in the client's file's place is not read, and neither
  // is a file too large to be a lockfile.
  const auto content = read_small_file(*file, kMaxLockfileBytes, FinalLink::Refuse);
  if (!content || !*content) return std::nullopt;
  return parse_lockfile(**content, path);
}

std::optional<LcuCredentials> parse_lockfile(std::string_view content, const fs::path& path) {
  if (!is_valid_utf8(content)) return std::nullopt;
  const std::string_view line = trim_unicode_whitespace(content);

  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const auto colon = line.find(':', start);
    fields.push_back(line.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (fields.size() < 5) {
    log::error(kConnectorTarget, "lockfile format invalid: {}", debug_quoted(path.string()));
    return std::nullopt;
  }
  const auto pid = parse_unsigned<std::uint32_t>(fields[1]);
  const auto port = parse_unsigned<std::uint16_t>(fields[2]);
  if (!pid || !port) return std::nullopt;
  return LcuCredentials{Secret(std::string(fields[3])), *pid, *port};
}

std::optional<fs::path> wine_prefix_of(const char* wine_prefix, const char* home) {
  if (wine_prefix != nullptr && fs::path(wine_prefix).is_absolute()) return fs::path(wine_prefix);
  if (home != nullptr && fs::path(home).is_absolute()) return fs::path(home) / ".wine";
  return std::nullopt;
}

std::optional<fs::path> own_wine_prefix() { return wine_prefix_of(std::getenv("WINEPREFIX"), std::getenv("HOME")); }

std::optional<fs::path> wine_program_path(std::string_view program, const fs::path& prefix) {
  if (program.starts_with('/')) return fs::path(program);
  // The long and the device forms of a path ("\\?\C:\...", "\??\C:\...").
  for (const std::string_view lead : {R"(\\?\)", R"(\??\)"}) {
    if (program.starts_with(lead)) program.remove_prefix(lead.size());
  }
  const char letter = ascii_lower(program.empty() ? '\0' : program[0]);
  if (program.size() < 3 || letter < 'a' || letter > 'z' || program[1] != ':' ||
      (program[2] != '\\' && program[2] != '/'))
    return std::nullopt;
  std::string rest(program.substr(3));
  std::ranges::replace(rest, '\\', '/');
  if (!prefix.is_absolute()) return std::nullopt;
  // Wine reaches every drive through a link named after its letter.
  const std::string drive{letter, ':'};
  return prefix / "dosdevices" / drive / fs::path(rest);
}

std::vector<fs::path> wine_lockfile_paths(const char* wine_prefix, const char* home) {
  const auto prefix = wine_prefix_of(wine_prefix, home);
  if (!prefix) return {};
  // Wine keeps drive C: as drive_c and reaches other drives through the
  // links in dosdevices.
  const std::array<fs::path, 2> drives = {*prefix / "drive_c", *prefix / "dosdevices" / "d:"};
  std::vector<fs::path> paths;
  for (const auto folder : kInstallFolders) {
    for (const auto& drive : drives) paths.push_back(drive / fs::path(folder) / "lockfile");
  }
  return paths;
}

std::vector<fs::path> default_lockfile_paths() {
#ifdef _WIN32
  return {
      fs::path(L"C:\\Riot Games\\League of Legends\\lockfile"),
      fs::path(L"D:\\Riot Games\\League of Legends\\lockfile"),
      fs::path(L"C:\\Program Files\\Riot Games\\League of Legends\\lockfile"),
      fs::path(L"D:\\Program Files\\Riot Games\\League of Legends\\lockfile"),
  };
#else
  return wine_lockfile_paths(std::getenv("WINEPREFIX"), std::getenv("HOME"));
#endif
}

}  // namespace fairwind
