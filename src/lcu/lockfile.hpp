// The League client's lockfile: one line "name:pid:port:password:protocol"
// in the client's folder, rewritten with a new port and password at every
// client start.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "state/records.hpp"

namespace fairwind {

// Target of every log record about the League client connection.
inline constexpr std::string_view kConnectorTarget = "fairwind_desktop::lcu::connector";

// A real lockfile is well under a hundred bytes; anything much larger is not
// one and is not read into memory.
inline constexpr std::size_t kMaxLockfileBytes = 64 * 1024;

// Reads and parses one lockfile. Nothing when the file is not the player's
// own or lies where someone else than the player and root could change it
// (os/private_folder.hpp, closed_path), cannot be read, is too large, is not
// UTF-8 or holds a bad number; a file with fewer than five fields also
// writes an error record naming the path.
std::optional<LcuCredentials> read_lockfile(const std::filesystem::path& path);

// The parsing step of read_lockfile, over the file's content; `path` is only
// named in the error record.
[[nodiscard]] std::optional<LcuCredentials> parse_lockfile(std::string_view content, const std::filesystem::path& path);

// Where a client installed in the usual folders keeps its lockfile. On
// Windows the two drives' standard folders; on Linux the same folders inside
// the default Wine prefix.
std::vector<std::filesystem::path> default_lockfile_paths();

// The Linux form of those folders for the given environment values ($WINEPREFIX,
// $HOME; null when unset). A prefix or home that is not an absolute path is
// not used, so a Windows text never becomes a path relative to the working
// folder.
std::vector<std::filesystem::path> wine_lockfile_paths(const char* wine_prefix, const char* home);

// The Wine prefix these environment values name: $WINEPREFIX, else
// $HOME/.wine; nothing when neither is an absolute path.
[[nodiscard]] std::optional<std::filesystem::path> wine_prefix_of(const char* wine_prefix, const char* home);
// The same for the program's own environment.
[[nodiscard]] std::optional<std::filesystem::path> own_wine_prefix();

// Where a program named on a Wine process's command line lies: a Windows
// path with a drive ("C:\Riot Games\...\LeagueClientUx.exe") through the
// prefix's drive links (dosdevices/c:), an absolute Linux path as it is;
// nothing for anything else.
[[nodiscard]] std::optional<std::filesystem::path> wine_program_path(std::string_view program,
                                                                     const std::filesystem::path& prefix);

}  // namespace fairwind
