/*
 * Turns the JSON text of a release manifest into an UpdateManifest for one platform target, and
 * each error names the member that was wrong. parse_update_manifest checks the root, then version,
 * notes and pub_date, then the platforms object, and reads only the target's entry, through
 * read_package. The two small helpers tell a missing member from one of the wrong type.
 * current_update_target builds the target string at compile time from the build's platform macros.
 */
#include "update/manifest.hpp"

#include "json/bounded_parse.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace fairwind {
namespace {

using Json = nlohmann::json;

// A member that may be absent or null, else must be a string.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::unexpected(fmt::format("\"{}\" is not a string", key));
  return it->get<std::string>();
}

// Unlike optional_text, this treats a null member as present, and it fails as not a string.
std::expected<std::string, std::string> required_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::unexpected(fmt::format("\"{}\" is missing", key));
  if (!it->is_string()) return std::unexpected(fmt::format("\"{}\" is not a string", key));
  return it->get<std::string>();
}

std::expected<UpdatePackage, std::string> read_package(const Json& entry, std::string_view target) {
  if (!entry.is_object()) return std::unexpected(fmt::format("the entry of {} is not an object", target));
  auto url = required_text(entry, "url");
  if (!url) return std::unexpected(fmt::format("the entry of {}: {}", target, url.error()));
  auto signature = required_text(entry, "signature");
  if (!signature) return std::unexpected(fmt::format("the entry of {}: {}", target, signature.error()));
  // Emptiness is checked only after both members are known to be strings, so a missing signature
  // is reported before an empty url.
  if (url->empty()) return std::unexpected(fmt::format("the entry of {} has an empty \"url\"", target));
  if (signature->empty()) return std::unexpected(fmt::format("the entry of {} has an empty \"signature\"", target));
  return UpdatePackage{std::move(*url), std::move(*signature)};
}

}  // namespace

std::string current_update_target() {
#if defined(_WIN32)
  constexpr std::string_view os = "windows";
#elif defined(__APPLE__)
  constexpr std::string_view os = "darwin";
#else
  constexpr std::string_view os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  constexpr std::string_view arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  constexpr std::string_view arch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  constexpr std::string_view arch = "i686";
#elif defined(__arm__)
  constexpr std::string_view arch = "armv7";
#else
  // Builds for any other processor yield a target such as "linux-unknown".
  constexpr std::string_view arch = "unknown";
#endif
  return fmt::format("{}-{}", os, arch);
}

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view text, std::string_view target) {
  const Json root = parse_json_bounded_or_discard(text);
  // Text the bounded parser does not accept comes back discarded. Valid JSON that is not an
  // object, such as "[]", fails on the next line.
  if (root.is_discarded()) return std::unexpected("the manifest is not JSON");
  if (!root.is_object()) return std::unexpected("the manifest is not a JSON object");

  UpdateManifest manifest;
  auto version = required_text(root, "version");
  if (!version) return std::unexpected(version.error());
  // version_text keeps the manifest's own spelling for messages and for the updater's
  // trusted-comment check, while version is used for ordering.
  auto parsed = SemVer::parse(*version);
  if (!parsed) return std::unexpected(fmt::format("\"version\" is not a semantic version: {}", parsed.error()));
  manifest.version_text = std::move(*version);
  manifest.version = std::move(*parsed);

  auto notes = optional_text(root, "notes");
  if (!notes) return std::unexpected(notes.error());
  manifest.notes = std::move(*notes);
  auto date = optional_text(root, "pub_date");
  if (!date) return std::unexpected(date.error());
  manifest.pub_date = std::move(*date);

  const auto platforms = root.find("platforms");
  if (platforms == root.end()) return std::unexpected("\"platforms\" is missing");
  if (!platforms->is_object()) return std::unexpected("\"platforms\" is not an object");
  // A manifest with no entry for target is still a valid result, with package left empty, and the
  // caller decides what that means.
  if (const auto entry = platforms->find(target); entry != platforms->end()) {
    auto package = read_package(*entry, target);
    if (!package) return std::unexpected(package.error());
    manifest.package = std::move(*package);
  }
  return manifest;
}

}  // namespace fairwind
