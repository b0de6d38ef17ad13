/*
 * Answers a request path with an embedded asset. The path becomes a table key, with fallbacks, and
 * the body is decoded and given a MIME type from its extension. For a page with a configured
 * policy, each nonce placeholder in the body is replaced by a fresh random nonce. Those nonces and
 * the page's stored hashes are then added to script-src and style-src, so the returned policy
 * matches only this one body.
 */
#include <algorithm>
#include <cerrno>
#include <random>

#if defined(__linux__)
#include <sys/random.h>
#endif

#include "assets/assets.hpp"
#include "assets/page_prep.hpp"
#include "log/log.hpp"
#include "text/ascii.hpp"

namespace fairwind {
namespace {

constexpr std::string_view kTarget = "fairwind_desktop::assets";

// A nonce only protects a page if nobody can predict it, so it comes from the
// operating system's random source, never from a seeded generator.
std::uint64_t system_random_u64() {
  std::uint64_t value = 0;
#if defined(__linux__)
  auto* out = reinterpret_cast<unsigned char*>(&value);
  std::size_t filled = 0;
  // getrandom may fill fewer bytes than asked for or be interrupted (EINTR), so it is called
  // again. Any other error stops the loop and falls back to random_device.
  while (filled < sizeof value) {
    const ssize_t got = getrandom(out + filled, sizeof value - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (errno != EINTR) {
      break;
    }
  }
  if (filled == sizeof value) return value;
#endif
  // Two draws are combined, the first shifted into the high 32 bits.
  std::random_device device;
  return (std::uint64_t{device()} << 32) | device();
}

bool is_policy_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Splits on ';', and each piece into whitespace-separated tokens: the first token is the name, the
// rest are its sources. Empty pieces, as in "a;;b" or after a trailing ';', yield nothing. The <=
// also examines the piece after the last ';'.
std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    const std::string_view text = policy.substr(start, end - start);
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && is_policy_space(text[i])) ++i;
      const std::size_t token_start = i;
      while (i < text.size() && !is_policy_space(text[i])) ++i;
      if (i > token_start) tokens.emplace_back(text.substr(token_start, i - token_start));
    }
    if (!tokens.empty()) {
      Directive directive{std::move(tokens.front()), {}};
      directive.sources.assign(std::make_move_iterator(tokens.begin() + 1), std::make_move_iterator(tokens.end()));
      directives.push_back(std::move(directive));
    }
    start = end + 1;
  }
  return directives;
}

// Joins directives with "; " and sources with single spaces, so the original spacing is not kept.
std::string render_policy(const std::vector<Directive>& directives) {
  std::string text;
  for (const auto& directive : directives) {
    if (!text.empty()) text += "; ";
    text += directive.name;
    for (const auto& source : directive.sources) text.append(" ").append(source);
  }
  return text;
}

// Replaces every occurrence of the token by its own fresh nonce.
std::vector<std::string> fill_nonces(std::string& body, std::string_view placeholder) {
  std::vector<std::string> nonces;
  std::string filled;
  std::size_t pos = 0;
  for (std::size_t at = body.find(placeholder); at != std::string::npos; at = body.find(placeholder, pos)) {
    nonces.push_back(std::to_string(system_random_u64()));
    filled.append(body, pos, at - pos).append(nonces.back());
    pos = at + placeholder.size();
  }
  // With no placeholder the body is left unchanged and not copied.
  if (nonces.empty()) return nonces;
  filled.append(body, pos);
  body = std::move(filled);
  return nonces;
}

// Does nothing unless there is a nonce or a hash of this kind. Otherwise it finds the directive by
// case-insensitive name (or appends one) and ensures 'self' is present. For example, "default-src
// 'self'" with script nonce 123 gains "script-src 'self' 'nonce-123'".
void extend_directive(std::vector<Directive>& policy, std::string_view name, const std::vector<std::string>& nonces,
                      const std::vector<CspHash>& hashes, CspHashKind kind) {
  const bool has_hash = std::any_of(hashes.begin(), hashes.end(), [&](const CspHash& h) { return h.kind == kind; });
  if (nonces.empty() && !has_hash) return;
  auto it = std::find_if(policy.begin(), policy.end(),
                         [&](const Directive& d) { return equals_ignoring_ascii_case(d.name, name); });
  if (it == policy.end()) it = policy.insert(policy.end(), Directive{std::string(name), {}});
  auto& sources = it->sources;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.emplace_back("'self'");
  for (const auto& nonce : nonces) sources.push_back("'nonce-" + nonce + "'");
  for (const auto& hash : hashes) {
    if (hash.kind == kind) sources.emplace_back(hash.source);
  }
}

}  // namespace

// The query and fragment are cut first: "/a?x#y" keeps "/a". A path without a leading '/' gets
// one, and "" becomes "/".
std::string asset_key_for_request(std::string_view request_path) {
  const std::size_t cut = request_path.find_first_of("?#");
  if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);
  std::string key = request_path.empty() || request_path.front() != '/' ? "/" : "";
  key += percent_decoded(request_path);
  return key;
}

std::string_view asset_mime_type(std::string_view path) {
  struct Type {
    std::string_view extension, mime;
  };
  static constexpr Type kTypes[] = {
      {"html", "text/html"},        {"htm", "text/html"},         {"js", "text/javascript"}, {"mjs", "text/javascript"},
      {"css", "text/css"},          {"json", "application/json"}, {"svg", "image/svg+xml"},  {"png", "image/png"},
      {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},      {"webp", "image/webp"},
      {"ico", "image/x-icon"},      {"txt", "text/plain"},        {"woff", "font/woff"},     {"woff2", "font/woff2"},
      {"wasm", "application/wasm"},
  };
  // Only the last segment is looked at, so a dot in a directory name is not taken for an
  // extension; "/App.JS" gives text/javascript.
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot + 1);
    for (const auto& type : kTypes) {
      if (equals_ignoring_ascii_case(extension, type.extension)) return type.mime;
    }
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(const EmbeddedAssets& assets, std::string_view configured_csp,
                                       std::string_view request_path) {
  const std::string requested = asset_key_for_request(request_path);
  std::string key = requested;
  // "/about" tries "/about.html", then "/about/index.html", then "/index.html", so any unknown
  // path ends at the root page if it exists.
  if (assets.files.find(key) == nullptr) {
    const std::string fallbacks[] = {requested + ".html", requested + "/index.html", "/index.html"};
    bool found = false;
    for (const auto& candidate : fallbacks) {
      log::debug(kTarget, "asset {:?} not found, trying {:?}", key, candidate);
      key = candidate;
      if (assets.files.find(key) != nullptr) {
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }

  // A key that is present but does not decode is logged and answered as absent, without trying
  // fallbacks.
  auto body = assets.get(key);
  if (!body) {
    log::error(kTarget, "asset {:?} does not decode", key);
    return std::nullopt;
  }

  ServedAsset served{std::string(asset_mime_type(key)), std::move(*body), {}};
  if (is_page_path(key) && !configured_csp.empty()) {
    auto policy = parse_policy(configured_csp);
    const auto hashes = assets.csp_hashes(key);
    // Scripts are filled before styles; each fill rewrites the body that the policy must match.
    const auto script_nonces = fill_nonces(served.body, kScriptNoncePlaceholder);
    extend_directive(policy, "script-src", script_nonces, hashes, CspHashKind::Script);
    const auto style_nonces = fill_nonces(served.body, kStyleNoncePlaceholder);
    extend_directive(policy, "style-src", style_nonces, hashes, CspHashKind::Style);
    served.content_security_policy = render_policy(policy);
  }
  return served;
}

}  // namespace fairwind
