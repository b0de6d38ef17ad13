/*
 * Tests parse_update_manifest, which reads an update manifest as JSON and keeps only the entry for
 * the platform key it is given. One test reads a full manifest; the table test feeds accepted and
 * rejected forms and compares each error by substring, so messages may carry more detail than the
 * table names.
 */
#include "update/manifest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fairwind {
namespace {

using ::testing::HasSubstr;

#if defined(__linux__) && defined(__x86_64__)
// Compiled only for Linux on x86-64, the one platform whose key this expects.
TEST(UpdateManifestTest, ThisBuildsPlatformKey) { EXPECT_EQ(current_update_target(), "linux-x86_64"); }
#endif

// The entry is chosen by the second argument; the Windows entry is passed over.
TEST(UpdateManifestTest, ReadsTheEntryOfItsPlatform) {
  const auto manifest = parse_update_manifest(R"({
    "version": "1.7.0-rc.1+build.9",
    "notes": "Faster overlay",
    "pub_date": "2026-12-01T10:00:00Z",
    "platforms": {
      "windows-x86_64": {"url": "https://cdn.example/setup.exe", "signature": "d2lu"},
      "linux-x86_64": {"url": "https://cdn.example/fairwind.AppImage", "signature": "bGlu"}
    }
  })",
                                              "linux-x86_64");
  ASSERT_TRUE(manifest) << manifest.error();
  // The version is kept both as written and parsed, and to_string gives back the pre-release and
  // build parts unchanged.
  EXPECT_EQ(manifest->version_text, "1.7.0-rc.1+build.9");
  EXPECT_EQ(manifest->version.to_string(), "1.7.0-rc.1+build.9");
  EXPECT_EQ(manifest->notes, "Faster overlay");
  EXPECT_EQ(manifest->pub_date, "2026-12-01T10:00:00Z");
  ASSERT_TRUE(manifest->package);
  EXPECT_EQ(manifest->package->url, "https://cdn.example/fairwind.AppImage");
  EXPECT_EQ(manifest->package->signature, "bGlu");
}

// Notes and pub_date may be absent or null. A manifest without an entry for this platform still
// parses, with no package, and entries of other platforms are not checked, so the number 7 passes.
TEST(UpdateManifestTest, Forms) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: read
    bool has_package = true;
  };
  // One valid entry, spliced into the cases that must parse.
  const std::string entry = R"("linux-x86_64": {"url": "https://x/p", "signature": "c2ln"})";
  // The version needs major, minor and patch with no leading v, and the entry's URL and signature
  // must be non-empty strings.
  const Case cases[] = {
      {"notes and date absent", R"({"version": "2.0.0", "platforms": {)" + entry + "}}", ""},
      {"notes and date null", R"({"version": "2.0.0", "notes": null, "pub_date": null, "platforms": {)" + entry + "}}",
       ""},
      {"no entry for this platform", R"({"version": "2.0.0", "platforms": {"windows-x86_64": {}}})", "", false},
      {"other platforms are not read", R"({"version": "2.0.0", "platforms": {"darwin-aarch64": 7, )" + entry + "}}",
       ""},
      {"not JSON", "<html>maintenance</html>", "not JSON"},
      {"an array", "[]", "not a JSON object"},
      {"version missing", R"({"platforms": {}})", "\"version\" is missing"},
      {"version a number", R"({"version": 2, "platforms": {}})", "\"version\" is not a string"},
      {"version with a v", R"({"version": "v2.0.0", "platforms": {}})", "not a semantic version"},
      {"version without patch", R"({"version": "2.0", "platforms": {}})", "not a semantic version"},
      {"notes not text", R"({"version": "2.0.0", "notes": ["a"], "platforms": {}})", "\"notes\" is not a string"},
      {"date not text", R"({"version": "2.0.0", "pub_date": 1, "platforms": {}})", "\"pub_date\" is not a string"},
      {"platforms missing", R"({"version": "2.0.0"})", "\"platforms\" is missing"},
      {"platforms a list", R"({"version": "2.0.0", "platforms": []})", "\"platforms\" is not an object"},
      {"entry not an object", R"({"version": "2.0.0", "platforms": {"linux-x86_64": "https://x/p"}})", "not an object"},
      {"url missing", R"({"version": "2.0.0", "platforms": {"linux-x86_64": {"signature": "c2ln"}}})",
       "\"url\" is missing"},
      {"signature not text",
       R"({"version": "2.0.0", "platforms": {"linux-x86_64": {"url": "https://x", "signature": 1}}})",
       "\"signature\" is not a string"},
      {"empty url", R"({"version": "2.0.0", "platforms": {"linux-x86_64": {"url": "", "signature": "c2ln"}}})",
       "empty \"url\""},
      {"empty signature",
       R"({"version": "2.0.0", "platforms": {"linux-x86_64": {"url": "https://x", "signature": ""}}})",
       "empty \"signature\""},
  };
  // On success only the presence of a package is compared; on failure ASSERT_FALSE stops the test
  // before error() would be read from a result that holds a value.
  for (const auto& c : cases) {
    const auto manifest = parse_update_manifest(c.text, "linux-x86_64");
    if (c.error.empty()) {
      ASSERT_TRUE(manifest) << c.name << ": " << manifest.error();
      EXPECT_EQ(manifest->package.has_value(), c.has_package) << c.name;
    } else {
      ASSERT_FALSE(manifest) << c.name;
      EXPECT_THAT(manifest.error(), HasSubstr(c.error)) << c.name;
    }
  }
}

}  // namespace
}  // namespace fairwind
