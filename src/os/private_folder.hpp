// Folders and files only the program's own user can touch. The runtime
// folder is shared ground when it is misconfigured (world-writable, another
// user's, a link): another user could plant a lock, a link to one of the
// player's files, or a FIFO that hangs an open. So the program's folder is
// used only when it and the folder that holds it are directories of ours
// that nobody else may write, and its files are opened without following
// links or waiting on FIFOs.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fairwind {

// Makes `folder` (mode 0700) when missing, and checks it with lstat: a
// directory, not a link, owned by us, with no rights for others (a folder of
// ours with more rights is narrowed to 0700). Rights of the player's own
// private group are the player's; any other group's are others'.
[[nodiscard]] std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder);

// make_private_folder for a folder whose parents may be missing too: they
// are made with mode 0700 (existing ones are left as they are).
[[nodiscard]] std::expected<void, std::string> make_private_folders(const std::filesystem::path& folder);

struct RuntimeFolder {
  std::filesystem::path path;
  // Set when the runtime folder could not be used and the cache folder
  // stands in: what was wrong with it, for a warning.
  std::optional<std::string> warning;
};

// $XDG_RUNTIME_DIR/<identifier> when $XDG_RUNTIME_DIR is a private directory
// of ours (mode 0700) and ours inside it can be made private; else, with a
// warning, the first of <cache home>/<identifier>/runtime and
// ~/.cache/<identifier>/runtime that is (made) a private folder on a closed
// path (first_private_folder); else why none is. The values are the
// environment's (null when unset).
[[nodiscard]] std::expected<RuntimeFolder, std::string> private_runtime_folder(const char* xdg_runtime_dir,
                                                                               const char* xdg_cache_home,
                                                                               const char* home,
                                                                               std::string_view identifier);

// The program's runtime folder from its environment and identifier, checked
// (and made) at each call; a warning, if any, is logged.
[[nodiscard]] std::expected<RuntimeFolder, std::string> program_runtime_folder();

// The canonical form of `path` when nobody but root and this user can change
// what it names: it and every folder above it belong to root or to us, and
// others may not write them, nor their group unless it is the player's own
// private group (group_is_players_own). A folder above it that root owns
// with the sticky bit (/tmp) counts as closed too: others may add names there
// but neither rename nor remove one that is not theirs. Else why not.
[[nodiscard]] std::expected<std::filesystem::path, std::string> closed_path(const std::filesystem::path& path);

struct ChosenFolder {
  std::filesystem::path path;  // canonical
  // Why each candidate before it was passed over, for a warning.
  std::vector<std::string> passed_over;
};

// The first of `candidates` that is (made by make_private_folders) a private
// folder of ours on a closed path; else why none is.
[[nodiscard]] std::expected<ChosenFolder, std::string> first_private_folder(
    const std::vector<std::filesystem::path>& candidates);

// The places of a folder `below` an XDG base folder, in order: in the
// environment's base (`xdg_value` when it is an absolute path), then in the
// home folder's default base (`home`/`fallback`); each once. For
// first_private_folder: the environment's choice when it can be the
// player's, else the default.
[[nodiscard]] std::vector<std::filesystem::path> xdg_folder_candidates(const char* xdg_value, const char* home,
                                                                       const std::filesystem::path& fallback,
                                                                       const std::filesystem::path& below);

// Opens a file in a private folder without following a link and without
// waiting (a FIFO is refused): an existing regular file of ours, or, with
// `create`, a new one made with O_EXCL (mode 0600). `flags` is O_RDONLY,
// O_WRONLY or O_RDWR. A descriptor, or the error's text.
[[nodiscard]] std::expected<int, std::string> open_private_file(const std::filesystem::path& path, int flags,
                                                                bool create);

// Writes `bytes` as `folder`/`name`: to a new temporary file first, renamed
// over the name, so a reader never sees half a file and a link planted
// under the name is replaced, not followed.
[[nodiscard]] std::expected<void, std::string> write_private_file(const std::filesystem::path& folder,
                                                                  std::string_view name, std::string_view bytes);

}  // namespace fairwind
