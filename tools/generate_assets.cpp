// Build-time generator of the embedded file table: reads every file under the
// front-end folder, prepares the pages, Brotli-compresses each file, computes
// the content-security hashes, lays out the two perfect-hash maps and writes
// one C++ source of constant tables. The output depends only on the folder's
// contents, so a rebuild from the same files yields the same source.
//
//   fairwind_assets_generator --dist DIR --out FILE [--verification-code-file FILE]

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assets/assets.hpp"
#include "assets/page_prep.hpp"
#include "assets/perfect_hash.hpp"
#include "text/base64.hpp"

namespace fs = std::filesystem;
using namespace fairwind;

namespace {

// The hash key the table is laid out with unless it yields no table for the
// folder's paths.
constexpr std::uint64_t kFirstHashKey = 0xb33780d1db3dcb27ULL;
constexpr std::string_view kVerificationCodePath = "/public/riot.txt";

struct Options {
  fs::path dist;
  fs::path out;
  std::optional<fs::path> verification_code_file;
};

struct File {
  std::string path;
  std::string content;  // as stored: pages prepared
  std::vector<std::string> inline_script_hashes;
  std::vector<std::uint8_t> compressed;
};

std::expected<std::string, std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::unexpected("cannot read " + path.string());
  return std::move(text).str();
}

std::expected<std::string, std::string> csp_sha256(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    return std::unexpected(std::string("SHA-256 failed"));
  }
  return "'sha256-" + base64_encode(std::string_view(reinterpret_cast<const char*>(digest), length)) + "'";
}

std::expected<std::vector<std::uint8_t>, std::string> compress(const File& file) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(file.content.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, file.content.size(),
                             reinterpret_cast<const std::uint8_t*>(file.content.data()), &size, out.data())) {
    return std::unexpected("cannot compress " + file.path);
  }
  out.resize(size);
  // A table entry that does not decode would only show up when the page is
  // requested; check it here instead.
  const auto round_trip = brotli_decode(out);
  if (!round_trip || *round_trip != file.content) {
    return std::unexpected("compressed " + file.path + " does not decode to its content");
  }
  return out;
}

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::expected<std::string, std::string> verification_code(const fs::path& file) {
  auto text = read_file(file);
  if (!text) return text;
  std::string code = *text;
  while (!code.empty() && (code.back() == '\n' || code.back() == '\r' || code.back() == ' ')) code.pop_back();
  if (!is_uuid(code)) return std::unexpected(file.string() + " does not hold a lower-case UUID");
  return code + "\r\n";
}

std::expected<std::vector<File>, std::string> collect(const Options& options) {
  std::error_code error;
  if (!fs::is_directory(options.dist, error)) return std::unexpected(options.dist.string() + " is not a folder");
  std::vector<File> files;
  for (fs::recursive_directory_iterator it(options.dist, error), end; it != end; it.increment(error)) {
    if (error) break;
    if (!it->is_regular_file(error)) continue;
    const std::string relative = fs::relative(it->path(), options.dist, error).generic_string();
    if (error) break;
    auto content = read_file(it->path());
    if (!content) return std::unexpected(content.error());
    files.push_back(File{"/" + relative, std::move(*content), {}, {}});
  }
  if (error) return std::unexpected("cannot list " + options.dist.string() + ": " + error.message());
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });

  if (options.verification_code_file) {
    auto code = verification_code(*options.verification_code_file);
    if (!code) return std::unexpected(code.error());
    auto it = std::find_if(files.begin(), files.end(), [](const File& f) { return f.path == kVerificationCodePath; });
    if (it == files.end()) return std::unexpected(std::string(kVerificationCodePath) + " is missing from the folder");
    it->content = std::move(*code);
  }
  return files;
}

// A C++ string literal holding the bytes exactly; octal escapes never run on
// into the next character.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f && c != '"' && c != '\\' && c != '?') {
      out.push_back(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", u);
      out += escape;
    }
  }
  return out + "\"";
}

std::string hex64(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llxULL", static_cast<unsigned long long>(value));
  return text;
}

void write_displacements(std::ostream& out, std::string_view name, const PerfectHashLayout& layout) {
  if (layout.displacements.empty()) return;
  out << "constexpr Displacement " << name << "[] = {";
  for (std::size_t i = 0; i < layout.displacements.size(); ++i) {
    out << (i == 0 ? "" : ", ") << "{" << layout.displacements[i].d1 << ", " << layout.displacements[i].d2 << "}";
  }
  out << "};\n";
}

std::string span_of(std::string_view array, bool empty) { return empty ? "{}" : std::string(array); }

std::string render(const std::vector<File>& files, const std::vector<std::string>& script_hashes,
                   const PerfectHashLayout& file_layout, const std::vector<const File*>& pages,
                   const PerfectHashLayout& page_layout) {
  std::ostringstream out;
  out << "// Generated by fairwind_assets_generator from the front-end folder. Do not edit.\n"
      << "#include \"assets/assets.hpp\"\n\n"
      << "namespace fairwind {\nnamespace {\n\n";

  for (std::size_t slot = 0; slot < file_layout.slot_to_key.size(); ++slot) {
    const File& file = files[file_layout.slot_to_key[slot]];
    out << "constexpr std::uint8_t file_" << slot << "[" << file.compressed.size() << "] = {";
    for (std::size_t i = 0; i < file.compressed.size(); ++i) {
      out << (i % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(file.compressed[i]) << ",";
    }
    out << "\n};\n";
  }
  out << "\n";
  write_displacements(out, "file_displacements", file_layout);
  if (!files.empty()) {
    out << "constexpr PerfectHashEntry<AssetBytes> file_entries[] = {\n";
    for (std::size_t slot = 0; slot < file_layout.slot_to_key.size(); ++slot) {
      out << "    {" << literal(files[file_layout.slot_to_key[slot]].path) << ", file_" << slot << "},\n";
    }
    out << "};\n";
  }

  if (!script_hashes.empty()) {
    out << "constexpr CspHash script_hashes[] = {\n";
    for (const auto& hash : script_hashes) out << "    {CspHashKind::Script, " << literal(hash) << "},\n";
    out << "};\n";
  }

  for (std::size_t slot = 0; slot < page_layout.slot_to_key.size(); ++slot) {
    const File& page = *pages[page_layout.slot_to_key[slot]];
    if (page.inline_script_hashes.empty()) continue;
    out << "constexpr CspHash page_" << slot << "_hashes[] = {\n";
    for (const auto& hash : page.inline_script_hashes) out << "    {CspHashKind::Script, " << literal(hash) << "},\n";
    out << "};\n";
  }
  write_displacements(out, "page_displacements", page_layout);
  if (!pages.empty()) {
    out << "constexpr PerfectHashEntry<std::span<const CspHash>> page_entries[] = {\n";
    for (std::size_t slot = 0; slot < page_layout.slot_to_key.size(); ++slot) {
      const File& page = *pages[page_layout.slot_to_key[slot]];
      out << "    {" << literal(page.path) << ", "
          << span_of("page_" + std::to_string(slot) + "_hashes", page.inline_script_hashes.empty()) << "},\n";
    }
    out << "};\n";
  }

  out << "\n}  // namespace\n\n"
      << "EmbeddedAssets embedded_assets() {\n"
      << "  return EmbeddedAssets{\n"
      << "      AssetTable{" << hex64(file_layout.hash_key) << ", "
      << span_of("file_displacements", file_layout.displacements.empty()) << ", "
      << span_of("file_entries", files.empty()) << "},\n"
      << "      " << span_of("script_hashes", script_hashes.empty()) << ",\n"
      << "      PageHashTable{" << hex64(page_layout.hash_key) << ", "
      << span_of("page_displacements", page_layout.displacements.empty()) << ", "
      << span_of("page_entries", pages.empty()) << "},\n"
      << "  };\n}\n\n}  // namespace fairwind\n";
  return std::move(out).str();
}

std::expected<std::string, std::string> generate(const Options& options) {
  auto collected = collect(options);
  if (!collected) return std::unexpected(collected.error());
  std::vector<File>& files = *collected;

  std::vector<std::string> script_hashes;
  std::vector<const File*> pages;
  for (File& file : files) {
    if (is_page_path(file.path)) {
      PreparedPage prepared = prepare_page(file.content);
      for (const auto& script : prepared.inline_scripts) {
        auto hash = csp_sha256(script);
        if (!hash) return std::unexpected(hash.error());
        file.inline_script_hashes.push_back(std::move(*hash));
      }
      file.content = std::move(prepared.html);
      pages.push_back(&file);
    } else if (file.path.ends_with(".js")) {
      auto hash = csp_sha256(file.content);
      if (!hash) return std::unexpected(hash.error());
      script_hashes.push_back(std::move(*hash));
    }
    auto compressed = compress(file);
    if (!compressed) return std::unexpected(compressed.error());
    file.compressed = std::move(*compressed);
  }

  std::vector<std::string> file_keys, page_keys;
  for (const auto& file : files) file_keys.push_back(file.path);
  for (const auto* page : pages) page_keys.push_back(page->path);
  auto file_layout = build_perfect_hash(file_keys, kFirstHashKey);
  if (!file_layout) return std::unexpected("file table: " + file_layout.error());
  auto page_layout = build_perfect_hash(page_keys, kFirstHashKey);
  if (!page_layout) return std::unexpected("page table: " + page_layout.error());
  return render(files, script_hashes, *file_layout, pages, *page_layout);
}

std::expected<Options, std::string> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) return std::unexpected("missing value after " + std::string(flag));
    const char* value = argv[++i];
    if (flag == "--dist") {
      options.dist = value;
    } else if (flag == "--out") {
      options.out = value;
    } else if (flag == "--verification-code-file") {
      options.verification_code_file = value;
    } else {
      return std::unexpected("unknown option " + std::string(flag));
    }
  }
  if (options.dist.empty() || options.out.empty()) {
    return std::unexpected(
        std::string("usage: fairwind_assets_generator --dist DIR --out FILE "
                    "[--verification-code-file FILE]"));
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << "fairwind_assets_generator: " << options.error() << "\n";
    return 2;
  }
  const auto source = generate(*options);
  if (!source) {
    std::cerr << "fairwind_assets_generator: " << source.error() << "\n";
    return 1;
  }
  // Written beside the target and renamed, so an interrupted run leaves no
  // half-written table for the next build to compile.
  const fs::path temporary = options->out.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << *source;
    if (!out.flush()) {
      std::cerr << "fairwind_assets_generator: cannot write " << temporary << "\n";
      return 1;
    }
  }
  std::error_code error;
  fs::rename(temporary, options->out, error);
  if (error) {
    std::cerr << "fairwind_assets_generator: cannot write " << options->out << ": " << error.message() << "\n";
    return 1;
  }
  return 0;
}
