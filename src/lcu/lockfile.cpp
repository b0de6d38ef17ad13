#include "lcu/lockfile.hpp"

#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

#include "log/log.hpp"
#include "os/small_file.hpp"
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

}  // namespace

std::optional<LcuCredentials> read_lockfile(const fs::path& path) {
  // The client writes a plain file; a FIFO, a device or a link in its place
  // is not read, and neither is a file too large to be a lockfile.
  const auto content = read_small_file(path, kMaxLockfileBytes, FinalLink::Refuse);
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

std::vector<fs::path> wine_lockfile_paths(const char* wine_prefix, const char* home) {
  fs::path prefix;
  if (wine_prefix != nullptr && fs::path(wine_prefix).is_absolute()) {
    prefix = wine_prefix;
  } else if (home != nullptr && fs::path(home).is_absolute()) {
    prefix = fs::path(home) / ".wine";
  } else {
    return {};
  }
  // Wine keeps drive C: as drive_c and reaches other drives through the
  // links in dosdevices.
  const std::array<fs::path, 2> drives = {prefix / "drive_c", prefix / "dosdevices" / "d:"};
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
