/*
 * Checks the compiled-in asset table against the dist folder of the source tree. Each file read
 * from disk must be in the table under its slash-prefixed relative path, at the slot the perfect
 * hash computes for it. Each must also decode back to its disk bytes, with pages first passed
 * through prepare_page. Further tests pin the loader page and the verification file, the nonce
 * placeholders each page carries, the CSP script hashes each page is served with, the mix of file
 * kinds, and that brotli_decode rejects damaged streams. Expected values are computed from the
 * folder with OpenSSL, not read from the table.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "assets/assets.hpp"
#include "assets/page_prep.hpp"
#include "fairwind/settings.hpp"

namespace fairwind {
namespace {

namespace fs = std::filesystem;

// Built from a build-time macro; every expected value in these tests comes from this folder's
// contents.
const fs::path kDist = fs::path(FAIRWIND_SOURCE_DIR) / "dist";

// Reads the whole file in binary mode so bytes such as CR LF reach the comparisons unchanged.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

// Builds a CSP hash source: SHA-256 of the exact text, Base64-encoded and wrapped as 'sha256-…' in
// single quotes. A 32-byte digest encodes to 44 characters, so each result is 8 + 44 + 1 = 53
// characters, the length CspHashesOfEachPage checks.
std::string csp_sha256(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  // Sized for the largest digest OpenSSL can produce: four output characters per three input
  // bytes, rounded up, plus the terminating NUL that EVP_EncodeBlock writes and does not count in
  // its return value.
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int size = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(size)) + "'";
}

// The folder as the table should hold it: every file, by its key.
std::map<std::string, std::string> dist_files() {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (entry.is_regular_file()) {
      // A key is the path relative to dist with forward slashes and a leading slash, so
      // dist/public/sw.js becomes /public/sw.js. Directories are skipped.
      files["/" + fs::relative(entry.path(), kDist).generic_string()] = read_file(entry.path());
    }
  }
  return files;
}

// Counts non-overlapping occurrences: after a match the search resumes past the whole needle, so
// count("aaaa", "aa") is 2, not 3.
std::size_t count(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// Each test gets its own EmbeddedAssets value from embedded_assets(), built before the test body
// runs.
class EmbeddedTable : public ::testing::Test {
 protected:
  const EmbeddedAssets assets = embedded_assets();
};

// The table must hold exactly the folder's files, each non-empty and each found by find at its own
// entry, and each key's computed slot must equal its position in iter(). With 65 keys there are 13
// displacement pairs: (65 + 4) / 5, the rule checked in the perfect-hash tests.
TEST_F(EmbeddedTable, HoldsEveryFileOfTheFolderAtItsOwnSlot) {
  const auto files = dist_files();
  // This pins the folder size; adding or removing a file in dist changes this count, the pair
  // count below and the kind counts in KindsOfFiles.
  ASSERT_EQ(files.size(), 65u);
  const auto entries = assets.iter();
  ASSERT_EQ(entries.size(), files.size());
  std::set<std::string> keys;
  for (std::size_t slot = 0; slot < entries.size(); ++slot) {
    const auto& entry = entries[slot];
    keys.insert(std::string(entry.key));
    EXPECT_FALSE(entry.value.empty()) << entry.key;
    const auto* found = assets.files.find(entry.key);
    ASSERT_NE(found, nullptr) << entry.key;
    // Comparing addresses rather than contents shows that find resolves the key to this very slot,
    // not to another entry with equal bytes.
    EXPECT_EQ(found, &entry.value) << entry.key << " is not found at its own slot " << slot;
    EXPECT_EQ(perfect_hash_slot(assets.files.hash_key, assets.files.displacements, entries.size(), entry.key), slot);
  }
  std::set<std::string> expected;
  for (const auto& [key, content] : files) expected.insert(key);
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(assets.files.displacements.size(), 13u);
}

// Lookup is byte-exact. A case change, a missing or wrong extension letter, a trailing or doubled
// slash, a trailing newline, the empty key and "/" all miss in both find and get. Mapping "/" to
// the loader happens only in serve_asset.
TEST_F(EmbeddedTable, KeysAreExactBytes) {
  const char* absent[] = {
      "/Index.html",        "index.html", "/index.htm", "/index.html/", "//index.html", "/public/ranks/rank=Iron.png",
      "/public/riot.txt\n", "",           "/"};
  for (const char* key : absent) {
    EXPECT_EQ(assets.files.find(key), nullptr) << key;
    EXPECT_FALSE(assets.get(key).has_value()) << key;
  }
}

// Every file must decode. Pages must equal prepare_page of their disk text, that is with style
// nonce placeholders already inserted, and every other file must equal its disk bytes unchanged.
TEST_F(EmbeddedTable, DecodesToTheFolderWithPagesPrepared) {
  for (const auto& [key, content] : dist_files()) {
    SCOPED_TRACE(key);
    const auto decoded = assets.get(key);
    ASSERT_TRUE(decoded.has_value());
    if (key == "/public/riot.txt") continue;  // a setting of the build, checked below
    EXPECT_EQ(*decoded, is_page_path(key) ? prepare_page(content).html : content);
  }
}

// The stored loader page is 130 bytes and carries the title and the loading text. The verification
// file must equal the configured code followed by CR LF and be 38 bytes in all, which fixes the
// code at 36 characters.
TEST_F(EmbeddedTable, LoaderPageAndVerificationCode) {
  const auto loader = assets.get("/index.html");
  ASSERT_TRUE(loader.has_value());
  EXPECT_EQ(loader->size(), 130u);
  EXPECT_NE(loader->find("<title>Fairwind</title>"), std::string::npos);
  EXPECT_NE(loader->find("<p>Loading Fairwind...</p>"), std::string::npos);

  const auto code = assets.get("/public/riot.txt");
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(code->size(), 38u);
  EXPECT_EQ(*code, std::string(settings::domain_verification_code) + "\r\n");
}

// Each page holds as many style nonce placeholders as <style elements: none in the loader, one in
// each other page. No page holds a script placeholder. The leading blank in " onclick=" and "
// style=" makes these counts match attributes rather than the <style tag itself.
TEST_F(EmbeddedTable, PagesCarryStyleTokensAndNoScriptTokens) {
  const std::map<std::string, std::size_t> style_elements = {
      {"/index.html", 0}, {"/overlay.html", 1}, {"/public/overlay.html", 1}, {"/public/offline.html", 1}};
  for (const auto& [page, styles] : style_elements) {
    SCOPED_TRACE(page);
    const auto html = assets.get(page);
    ASSERT_TRUE(html.has_value());
    EXPECT_EQ(count(*html, kStyleNoncePlaceholder), styles);
    EXPECT_EQ(count(*html, "<style"), styles);
    EXPECT_EQ(count(*html, kScriptNoncePlaceholder), 0u);
    // Served pages forbid inline handlers and style attributes.
    EXPECT_EQ(count(*html, " onclick="), 0u);
    EXPECT_EQ(count(*html, " style="), 0u);
  }
  const auto offline = assets.get("/public/offline.html");
  EXPECT_EQ(count(*offline, "<script"), 0u);
}

TEST_F(EmbeddedTable, CspHashesOfEachPage) {
  const std::string worker = csp_sha256(read_file(kDist / "public/sw.js"));
  const std::string server = csp_sha256(read_file(kDist / "server.js"));
  // Hashes the one inline script prepare_page takes out of the page on disk; if none is found,
  // at(0) throws and the test fails.
  auto own_script = [](const char* page) {
    const auto scripts = prepare_page(read_file(kDist / page)).inline_scripts;
    EXPECT_EQ(scripts.size(), 1u) << page;
    return csp_sha256(scripts.at(0));
  };
  struct Case {
    const char* page;
    std::vector<std::string> sources;
  };
  const Case cases[] = {
      {"/overlay.html", {worker, server, own_script("overlay.html")}},
      {"/public/overlay.html", {worker, server, own_script("public/overlay.html")}},
      {"/index.html", {worker, server}},
      {"/public/offline.html", {worker, server}},
      {"/public/sw.js", {worker, server}},
      {"/no/such/page.html", {worker, server}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    std::vector<std::string> sources;
    for (const auto& hash : assets.csp_hashes(c.page)) {
      EXPECT_EQ(hash.kind, CspHashKind::Script);
      EXPECT_EQ(hash.source.size(), 53u);
      sources.emplace_back(hash.source);
    }
    EXPECT_EQ(sources, c.sources);
  }
  EXPECT_EQ(assets.page_hashes.entries.size(), 4u);
  // The page table must have four entries, and find must return each entry's own address.
  for (const auto& entry : assets.page_hashes.entries) EXPECT_EQ(assets.page_hashes.find(entry.key), &entry.value);
}

TEST_F(EmbeddedTable, KindsOfFiles) {
  std::map<std::string, int> kinds;
  for (const auto& entry : assets.iter()) {
    const auto decoded = assets.get(entry.key);
    ASSERT_TRUE(decoded.has_value());
    std::string kind = std::string(asset_mime_type(entry.key));
    if (decoded->starts_with("\xff\xd8\xff")) kind = "jpeg bytes";
    ++kinds[kind];
  }
  const std::map<std::string, int> expected = {
      {"image/svg+xml", 41},  {"image/png", 12},       {"jpeg bytes", 2}, {"text/html", 4},
      {"text/javascript", 2}, {"application/json", 2}, {"text/plain", 2},
  };
  EXPECT_EQ(kinds, expected);
  const auto team = assets.get("/public/team/quillon.png");
  EXPECT_TRUE(team->starts_with("\xff\xd8\xff")) << "the team picture is a JPEG under a .png name";
}

// Starts from a real stored stream: the offline page's compressed bytes decode whole. Empty input,
// truncation by half or by one byte, one extra zero byte after the end, and bytes that are not
// Brotli must all give no value rather than partial output.
TEST(BrotliDecode, BrokenStreamsAreAbsent) {
  const EmbeddedAssets assets = embedded_assets();
  const auto* stored = assets.files.find("/public/offline.html");
  ASSERT_NE(stored, nullptr);
  // Copies the stored bytes so each case can cut or extend its own vector.
  const std::vector<std::uint8_t> whole(stored->begin(), stored->end());
  ASSERT_TRUE(brotli_decode(whole).has_value());

  std::vector<std::uint8_t> trailing = whole;
  trailing.push_back(0);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"cut short", std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2))},
      {"last byte missing", std::vector<std::uint8_t>(whole.begin(), whole.end() - 1)},
      {"stray byte after the end", trailing},
      {"not Brotli at all", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
  };
  for (const auto& c : cases) EXPECT_FALSE(brotli_decode(c.bytes).has_value()) << c.name;
}

}  // namespace
}  // namespace fairwind
