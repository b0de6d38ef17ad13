// The release manifest that the back end serves at its update endpoint (the
// format is described in docs/updater.md): the offered version, its notes and
// date, and one signed package per platform.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "version/semver.hpp"

namespace fairwind {

struct UpdatePackage {
  std::string url;
  std::string signature;  // Base64 of the minisign signature file's text
};

struct UpdateManifest {
  std::string version_text;  // as the manifest wrote it
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // The entry of the platform the manifest was read for, if it has one.
  std::optional<UpdatePackage> package;
};

// "<os>-<arch>" of this build, such as "linux-x86_64" or "windows-x86_64".
std::string current_update_target();

// Reads a manifest for one platform. Entries of other platforms are not
// looked at, so a back end may add platforms without breaking older builds.
[[nodiscard]] std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view text,
                                                                               std::string_view target);

}  // namespace fairwind
