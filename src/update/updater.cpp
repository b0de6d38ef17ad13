/*
 * Checks the configured endpoints for a newer release, downloads and verifies its package, and
 * installs it over the running AppImage. Updater::create validates the settings once, and check
 * walks endpoints_ in order and turns the first usable manifest into an UpdateOffer. download
 * streams the package into a temporary file while hashing it, then verifies the minisign
 * signature, the trusted comment and the version, and install hands the verified file to
 * replace_file_atomically_from. Every endpoint and package address passes check_update_url, and
 * update_request holds the HTTP layer to the same schemes.
 */
#include "update/updater.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "backend/backend_request.hpp"
#include "log/log.hpp"
#include "net/fetch_url.hpp"
#include "os/atomic_write.hpp"
#include "os/errno_text.hpp"
#include "os/file_descriptor.hpp"

namespace fairwind {
namespace {

constexpr std::string_view kTarget = "fairwind_desktop::update";

// The request for an address that check_update_url accepted: libcurl is held
// to the same schemes.
HttpRequest update_request(const std::string& url, const UpdaterOptions& options) {
  auto request = HttpRequest::get(url);
  request.schemes = AllowedSchemes::HttpsOnly;
  // Plain http is allowed only when the option is set and the address parses to a loopback host,
  // the same test check_update_url applies.
  if (options.plain_http_on_loopback) {
    if (auto parsed = FetchUrl::parse(url); parsed && parsed->is_loopback())
      request.schemes = AllowedSchemes::HttpOrHttps;
  }
  return request;
}

}  // namespace

std::expected<UpdaterSettings, std::string> UpdaterSettings::from_json(const nlohmann::json& settings) {
  if (!settings.is_object()) return std::unexpected("invalid updater settings: not a JSON object");
  UpdaterSettings out;
  const auto endpoints = settings.find("endpoints");
  // endpoints must be a list of strings. An empty list passes here and is refused by
  // Updater::create.
  if (endpoints == settings.end() || !endpoints->is_array())
    return std::unexpected("invalid updater settings: \"endpoints\" is not a list");
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string()) return std::unexpected("invalid updater settings: an endpoint is not a string");
    out.endpoints.push_back(endpoint.get<std::string>());
  }
  const auto pubkey = settings.find("pubkey");
  if (pubkey == settings.end() || !pubkey->is_string())
    return std::unexpected("invalid updater settings: \"pubkey\" is not a string");
  // pubkey is kept as Base64 text, which create decodes and parses.
  out.pubkey = pubkey->get<std::string>();
  return out;
}

std::optional<std::filesystem::path> appimage_from_environment() {
  const char* value = std::getenv("APPIMAGE");
  // An unset APPIMAGE and an empty one both mean the program does not run as an AppImage.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::expected<void, std::string> check_update_url(std::string_view url, bool plain_http_on_loopback) {
  auto parsed = FetchUrl::parse(url);
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->scheme() == "https") return {};
  // Plain http cannot be trusted on the way; on the loopback host it only
  // serves tests.
  if (plain_http_on_loopback && parsed->is_loopback()) return {};
  // The host goes through printable_for_log because it comes from settings or from a manifest.
  return std::unexpected(
      fmt::format("refused: {}://{} is not an https address", parsed->scheme(), printable_for_log(parsed->host())));
}

std::expected<Updater, std::string> Updater::create(UpdaterSettings settings, SemVer current_version,
                                                    UpdaterOptions options) {
  if (settings.endpoints.empty()) return std::unexpected("the updater has no endpoint");
  // Every endpoint is checked here, so check sends requests without validating them again, and one
  // bad endpoint fails the whole settings.
  for (const auto& endpoint : settings.endpoints) {
    if (auto ok = check_update_url(endpoint, options.plain_http_on_loopback); !ok)
      return std::unexpected(
          fmt::format("the update endpoint {} cannot be used: {}", printable_for_log(endpoint), ok.error()));
  }
  auto key = MinisignPublicKey::from_base64(settings.pubkey);
  if (!key) return std::unexpected(fmt::format("the updater's public key cannot be used: {}", key.error()));
  Updater updater;
  updater.endpoints_ = std::move(settings.endpoints);
  updater.key_ = *key;
  updater.current_ = std::move(current_version);
  updater.options_ = std::move(options);
  return updater;
}

UpdateCheck Updater::check() const {
  // One client serves all endpoints, with the limits for manifests rather than for packages.
  auto client = HttpClient::verified(options_.manifest_limits, options_.ca_file);
  if (!client) return std::unexpected(client.error());

  std::vector<std::string> failures;
  for (const auto& endpoint : endpoints_) {
    auto request = update_request(endpoint, options_);
    request.headers.push_back({"Accept", "application/json"});
    // fail logs each failure and keeps it for the final error message, after which the loop tries
    // the next endpoint.
    auto fail = [&](std::string why) {
      log::debug(kTarget, "update endpoint {} failed: {}", printable_for_log(endpoint), why);
      failures.push_back(fmt::format("{}: {}", printable_for_log(endpoint), why));
    };

    auto response = client->send(request);
    if (!response) {
      fail(response.error());
      continue;
    }
    // A 204 ends the check at once, and later endpoints are not asked.
    if (response->status == 204) return std::nullopt;  // the back end's way of saying "nothing newer"
    if (!is_success(response->status)) {
      fail(status_text(response->status));
      continue;
    }
    auto manifest = parse_update_manifest(response->body, options_.target);
    if (!manifest) {
      fail(fmt::format("unreadable manifest: {}", printable_for_log(manifest.error())));
      continue;
    }

    // The first manifest that can be read decides the result. An offer that is not newer, or a
    // newer one with no package for this target, stops the search instead of trying another
    // endpoint.
    if (manifest->version <= current_) return std::nullopt;
    if (!manifest->package) {
      return std::unexpected(fmt::format("the update manifest offers version {} but no package for {}",
                                         printable_for_log(manifest->version_text), options_.target));
    }
    // The package address comes from the manifest, so it is checked like an endpoint before it is
    // offered.
    if (auto ok = check_update_url(manifest->package->url, options_.plain_http_on_loopback); !ok)
      return std::unexpected(fmt::format("the update package's address cannot be used: {}", ok.error()));
    return UpdateOffer{std::move(manifest->version_text), current_.to_string(), std::move(manifest->pub_date),
                       std::move(manifest->notes), std::move(*manifest->package)};
  }
  std::string joined;
  // For example, the failures "x" and "y" are joined as "x; y".
  for (const auto& failure : failures) joined += (joined.empty() ? "" : "; ") + failure;
  return std::unexpected(fmt::format("no update endpoint answered with a manifest ({})", joined));
}

std::string expected_trusted_comment(std::string_view version, std::string_view platform,
                                     std::string_view package_url) {
  std::string_view path = package_url.substr(0, package_url.find_first_of("?#"));
  const auto slash = path.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return fmt::format("fairwind {} {} {}", version, platform, file);
}

// The temporary file is removed when its last owner drops it, so every early return in download
// deletes a partial package.
DownloadedFile::~DownloadedFile() { ::unlink(path_.c_str()); }

std::expected<VerifiedPackage, std::string> Updater::download(const UpdateOffer& offer,
                                                              const DownloadProgressFn& progress) const {
  // Checked again here because the caller passes the offer in.
  if (auto ok = check_update_url(offer.package.url, options_.plain_http_on_loopback); !ok)
    return std::unexpected(fmt::format("the update package's address cannot be used: {}", ok.error()));
  // A signature that cannot be read can never verify: fail before the download.
  auto signature = MinisignSignature::from_base64(offer.package.signature);
  if (!signature) return std::unexpected(fmt::format("the update package was refused: {}", signature.error()));

  auto client = HttpClient::verified(options_.download_limits, options_.ca_file);
  if (!client) return std::unexpected(client.error());
  // The package goes to a file only the user can read, not into memory.
  std::string pattern = (std::filesystem::temp_directory_path() / "fairwind-update-XXXXXX").string();
  // mkostemp replaces the XXXXXX in pattern with the name it created, and DownloadedFile takes
  // that name over on the next line.
  FileDescriptor writer(::mkostemp(pattern.data(), O_CLOEXEC));
  if (writer.get() < 0) return std::unexpected(fmt::format("the update cannot be stored: {}", errno_text(errno)));
  auto file = std::make_shared<DownloadedFile>(pattern);
  MinisignHasher hasher;
  std::uint64_t size = 0;
  std::optional<std::string> write_error;
  // The sink writes, hashes and counts the same bytes, so a prehashed signature is checked without
  // reading the file back.
  const HttpBodySink sink = [&](const HttpBodyChunk& chunk) {
    if (!is_success(chunk.status)) return true;  // an error page: neither kept nor reported
    if (!write_all(writer.get(), chunk.data)) {
      write_error = errno_text(errno);
      // The write error is kept and the sink returns false. That error is reported ahead of the
      // send's own result.
      return false;
    }
    hasher.update(chunk.data);
    size += chunk.data.size();
    if (progress) progress({chunk.data.size(), chunk.content_length});
    return true;
  };
  auto response = client->send(update_request(offer.package.url, options_), sink);
  // The checks run in order: storage error, transfer error, status, and then close, which can fail
  // as well.
  if (write_error) return std::unexpected(fmt::format("the update cannot be stored: {}", *write_error));
  if (!response) return std::unexpected(fmt::format("the update download failed: {}", response.error()));
  if (!is_success(response->status))
    return std::unexpected(fmt::format("the update download failed: {}", status_text(response->status)));
  if (writer.close() != 0) return std::unexpected(fmt::format("the update cannot be stored: {}", errno_text(errno)));

  std::expected<void, std::string> verified;
  // An "ED" signature is checked against the hash gathered while the package streamed in.
  if (signature->prehashed) {
    verified = verify_minisign_hash(key_, *signature, hasher.finish());
  } else {
    // The legacy form signs the bytes themselves; they are read back once.
    std::ifstream in(file->path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    verified = verify_minisign(key_, *signature, bytes);
  }
  if (!verified) return std::unexpected(fmt::format("the update package was refused: {}", verified.error()));
  // A signature binds its package to one release: an older package or one
  // for another platform, signed with the same key, is not this offer.
  const std::string expected = expected_trusted_comment(offer.version, options_.target, offer.package.url);
  // Compared exactly, spaces and case included, with the comment built from the offer's version,
  // this build's target and the package's file name.
  if (signature->trusted_comment != expected)
    return std::unexpected(fmt::format("the update package was refused: its signature is for \"{}\", not for \"{}\"",
                                       printable_for_log(signature->trusted_comment), printable_for_log(expected)));
  const auto offered = SemVer::parse(offer.version);
  // A version that does not parse is refused in the same way as an older one.
  if (!offered || !(current_ < *offered))
    return std::unexpected(fmt::format("the update package was refused: version {} is not newer than {}",
                                       printable_for_log(offer.version), current_.to_string()));
  log::info(kTarget, "update {} downloaded ({} bytes) and its signature verified", printable_for_log(offer.version),
            size);
  // From here the package owns the temporary file, which is deleted once every owner of its
  // pointer is gone.
  return VerifiedPackage(offer.version, std::move(file), std::move(signature->trusted_comment));
}

std::expected<void, std::string> Updater::install([[maybe_unused]] const VerifiedPackage& package) const {
#if defined(__linux__)
  constexpr std::string_view kUnsupported = "installing updates is not supported for this kind of installation";
  // Only an AppImage installation is replaced, and any other Linux installation gets the
  // unsupported message.
  if (!options_.appimage)
    return std::unexpected(fmt::format("{}: the program does not run as an AppImage", kUnsupported));
  std::error_code error;
  // canonical resolves symlinks, so the real file is replaced rather than a link to it, and a path
  // that does not exist fails here.
  const auto target = std::filesystem::canonical(*options_.appimage, error);
  if (error || !std::filesystem::is_regular_file(target, error)) {
    return std::unexpected(fmt::format("{}: the AppImage {} is not a regular file", kUnsupported,
                                       printable_for_log(options_.appimage->string())));
  }
  if (auto replaced = replace_file_atomically_from(target, package.file()); !replaced)
    return std::unexpected(fmt::format("the update cannot be installed: {}", replaced.error()));
  log::info(kTarget, "update {} installed over {}", printable_for_log(package.version()),
            printable_for_log(target.string()));
  return {};
#else
  return std::unexpected("installing updates is not supported for this kind of installation");
#endif
}

std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  using Step = AtomicWriteError::Step;
  // The program must still start after the rename, and a crash right after
  // it must not leave a half-written file under the program's name.
  auto written = write_file_atomically(target, bytes, {.temporary_infix = ".update-", .mode = 0755});
  if (written) return {};
  const auto& failed = written.error();
  const std::string temporary = printable_for_log(failed.temporary.string());
  switch (failed.step) {
    case Step::CreateTemporary: {
      // A bare file name has no parent, so the message names the current folder ".".
      const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
      return std::unexpected(
          fmt::format("cannot create a file in {}: {}", printable_for_log(folder.string()), errno_text(failed.error)));
    }
    case Step::Write: return std::unexpected(fmt::format("cannot write {}: {}", temporary, errno_text(failed.error)));
    case Step::SetMode:
      return std::unexpected(fmt::format("cannot make {} executable: {}", temporary, errno_text(failed.error)));
    case Step::Rename:
      return std::unexpected(
          fmt::format("cannot replace {}: {}", printable_for_log(target.string()), errno_text(failed.error)));
  }
  // Reached only if step holds a value that none of the cases names.
  return std::unexpected("cannot replace " + printable_for_log(target.string()));
}

std::expected<void, std::string> replace_file_atomically_from(const std::filesystem::path& target,
                                                              const std::filesystem::path& source) {
  // O_NOFOLLOW refuses a source that is a symlink, and the size comes from the open file itself
  // through fstat.
  const FileDescriptor file(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0)
    return std::unexpected(fmt::format("cannot read {}: {}", printable_for_log(source.string()), errno_text(errno)));
  const auto size = static_cast<std::size_t>(info.st_size);
  // mmap refuses a zero length, so an empty source is written directly as empty bytes.
  if (size == 0) return replace_file_atomically(target, {});
  // Mapped, not read: the package's pages come from the file as they are
  // written out.
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
  if (mapped == MAP_FAILED)
    return std::unexpected(fmt::format("cannot read {}: {}", printable_for_log(source.string()), errno_text(errno)));
  // The mapping is read while the target is written and is unmapped afterwards, whatever the
  // result. The descriptor closes when file goes out of scope.
  auto replaced = replace_file_atomically(target, std::string_view(static_cast<const char*>(mapped), size));
  ::munmap(mapped, size);
  return replaced;
}

}  // namespace fairwind
