// The application updater: asks the update endpoints for a release manifest,
// downloads the package it offers for this platform, checks the package's
// minisign signature against the configured public key, and installs it.
// Nothing downloaded is installed before its signature has been checked: only
// download() makes a VerifiedPackage, and install() takes nothing else.
// An Updater is used by one task at a time (the plug-in builds one per
// request on the pool); a VerifiedPackage is immutable and may be shared.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "version/semver.hpp"

namespace fairwind {

// The updater plug-in's settings: {"endpoints": [...], "pubkey": ...}.
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public key file

  [[nodiscard]] static std::expected<UpdaterSettings, std::string> from_json(const nlohmann::json& settings);
};

// A package is far larger and slower than a manifest; the bounds stop a
// stalled or endless download, not a slow line: a server that trickles less
// than a kilobyte a second for half a minute is given up on.
inline constexpr HttpLimits kUpdateDownloadLimits{std::chrono::seconds(10), std::chrono::minutes(15),
                                                  std::size_t{512} << 20, std::chrono::seconds(30), 1024};

// The trusted comment a release's signature must carry, binding the package
// to what the manifest offers: "fairwind <version> <platform> <file name>".
[[nodiscard]] std::string expected_trusted_comment(std::string_view version, std::string_view platform,
                                                   std::string_view package_url);

// $APPIMAGE when it is set and not empty: the AppImage runtime sets it to the
// file the program runs from.
std::optional<std::filesystem::path> appimage_from_environment();

struct UpdaterOptions {
  // Production verifies the back end with the system's CAs; tests give the
  // CA of their fake back end.
  std::optional<std::filesystem::path> ca_file;
  HttpLimits manifest_limits = kBackendLimits;
  HttpLimits download_limits = kUpdateDownloadLimits;
  // The manifest's platform key that this program reads.
  std::string target = current_update_target();
  // The AppImage that install() replaces; none for any other installation.
  std::optional<std::filesystem::path> appimage = appimage_from_environment();
  // Tests serve their fake back end over plain http on the loopback host;
  // the program itself fetches updates over https only.
  bool plain_http_on_loopback = false;
};

struct UpdateOffer {
  std::string version;          // the offered version, as the manifest wrote it
  std::string current_version;  // the program's own
  std::optional<std::string> date;
  std::optional<std::string> notes;
  UpdatePackage package;
};

// A failure, no update (none), or the offered update.
using UpdateCheck = std::expected<std::optional<UpdateOffer>, std::string>;

struct DownloadProgress {
  std::uint64_t chunk_length = 0;
  // From the answer's Content-Length; none when it had none.
  std::optional<std::uint64_t> content_length;
};
using DownloadProgressFn = std::function<void(const DownloadProgress&)>;

// A file of the download that goes with the last package made of it.
class DownloadedFile {
 public:
  explicit DownloadedFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~DownloadedFile();
  DownloadedFile(const DownloadedFile&) = delete;
  DownloadedFile& operator=(const DownloadedFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A downloaded package whose signature matched the configured key and whose
// trusted comment names the offered version, platform and file. Its bytes
// wait in a temporary file only the user can read (0600).
class VerifiedPackage {
 public:
  const std::string& version() const { return version_; }
  const std::filesystem::path& file() const { return file_->path(); }
  const std::string& trusted_comment() const { return trusted_comment_; }

 private:
  friend class Updater;
  VerifiedPackage(std::string version, std::shared_ptr<DownloadedFile> file, std::string trusted_comment)
      : version_(std::move(version)), file_(std::move(file)), trusted_comment_(std::move(trusted_comment)) {}

  std::string version_;
  std::shared_ptr<DownloadedFile> file_;
  std::string trusted_comment_;
};

class Updater {
 public:
  // Fails when the settings name no endpoint, an endpoint is not an https URL
  // (or plain http on a loopback host, where the options allow it), or the
  // public key is not a minisign key.
  [[nodiscard]] static std::expected<Updater, std::string> create(UpdaterSettings settings, SemVer current_version,
                                                                  UpdaterOptions options = {});

  // Asks each endpoint in order until one answers a readable manifest. An
  // update is offered only when its version is newer than the program's.
  UpdateCheck check() const;

  // Downloads the offered package into a temporary file, reporting each
  // received piece, and checks its signature, its trusted comment and that
  // its version is newer than the program's.
  [[nodiscard]] std::expected<VerifiedPackage, std::string> download(const UpdateOffer& offer,
                                                                     const DownloadProgressFn& progress = {}) const;

  // Replaces the AppImage the program runs from with the package, atomically;
  // the caller may then restart. Any other installation is refused.
  [[nodiscard]] std::expected<void, std::string> install(const VerifiedPackage& package) const;

  const std::vector<std::string>& endpoints() const { return endpoints_; }
  const SemVer& current_version() const { return current_; }

 private:
  Updater() = default;

  std::vector<std::string> endpoints_;
  MinisignPublicKey key_;
  SemVer current_;
  UpdaterOptions options_;
};

// Checks that a URL may be fetched by the updater: https, or plain http on a
// loopback host when `plain_http_on_loopback`. The error text names what is
// wrong.
[[nodiscard]] std::expected<void, std::string> check_update_url(std::string_view url, bool plain_http_on_loopback);

// Writes `bytes` to a new file beside `target` and renames it over `target`,
// so the file is either wholly old or wholly new, with mode 0755.
[[nodiscard]] std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& target,
                                                                       std::string_view bytes);
// The same with the bytes of the file `source`, read piece by piece.
[[nodiscard]] std::expected<void, std::string> replace_file_atomically_from(const std::filesystem::path& target,
                                                                            const std::filesystem::path& source);

}  // namespace fairwind
