/*
 * Tests the perfect hash that places asset keys. perfect_hash_slot maps a key to a slot from a
 * 64-bit hash key, a list of displacement pairs and the table size. build_perfect_hash searches
 * for pairs, and if needed another hash key, that put every key on a distinct slot, and reports
 * the placement as slot_to_key. A recorded reference layout of the front-end folder pins the hash,
 * the slot formula and the search order to exact values. Other cases cover empty tables, hash
 * sensitivity to every byte and to the length, large key sets and duplicate keys.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "assets/perfect_hash.hpp"

namespace fairwind {
namespace {

// The hash key the reference layouts were made under; the reference lookups and most builds below
// start from it.
constexpr std::uint64_t kReferenceKey = 0xb33780d1db3dcb27ULL;

// The reference layout of the front-end folder: its keys in slot order and
// its pairs. The third name was changed after it was laid out, so that key no
// longer fits; every other key landing on its slot checks the hash, the
// halves taken from it and the slot formula together.
const std::vector<std::string> kReferencePaths = {
    "/public/overlay.html",
    "/package.json",
    "/public/team/quillon.png",
    "/public/ranks/Rank=Iron.png",
    "/public/images/docs/tiles/notifications.svg",
    "/public/vercel.svg",
    "/public/images/docs/guides/teams/02-invite.svg",
    "/public/icons/icon-192x192.png",
    "/public/logo/logoblack.svg",
    "/public/ranks/Rank=Platinum.png",
    "/public/next.svg",
    "/public/ranks/Rank=Bronze.png",
    "/public/images/docs/guides/organizations/02-create.svg",
    "/public/images/docs/guides/getting-started/01-login.svg",
    "/public/sw.js",
    "/public/avatars/default-avatar.svg",
    "/public/images/docs/guides/status/03-duration.svg",
    "/public/globe.svg",
    "/public/images/docs/guides/tournaments/02-register.svg",
    "/public/window.svg",
    "/public/avatars/t1-logo.svg",
    "/public/route-graph-layout.json",
    "/public/banners/org-banner.svg",
    "/public/images/docs/tiles/tournaments.svg",
    "/public/ranks/Rank=Silver.png",
    "/public/avatars/org-02.svg",
    "/public/avatars/org-01.svg",
    "/public/images/docs/guides/notifications/02-page.svg",
    "/public/ranks/Rank=Grandmaster.png",
    "/public/icons/icon-512x512.png",
    "/public/banners/org-banner-2.svg",
    "/public/ranks/Rank=Challenger.png",
    "/public/images/docs/guides/status/02-status-dialog.svg",
    "/public/images/docs/guides/notifications/01-bell.svg",
    "/public/images/docs/guides/getting-started/02-profile.svg",
    "/public/offline.html",
    "/public/images/docs/guides/teams/03-create-team.svg",
    "/public/logo/logowhite.svg",
    "/public/images/docs/guides/notifications/03-settings.svg",
    "/public/images/docs/tiles/getting-started.svg",
    "/public/images/docs/guides/getting-started/03-onboarding.svg",
    "/public/ranks/Rank=Diamond.png",
    "/public/hot-reload-test.txt",
    "/public/avatars/da-logo.svg",
    "/public/ranks/Rank=Gold.png",
    "/public/file.svg",
    "/public/images/docs/guides/status/01-profile-open.svg",
    "/public/images/docs/tiles/teams.svg",
    "/public/images/docs/guides/organizations/01-list.svg",
    "/index.html",
    "/public/banners/default-banner.svg",
    "/public/images/docs/guides/tournaments/03-create.svg",
    "/public/riot.txt",
    "/public/images/docs/guides/teams/01-team-page.svg",
    "/public/images/docs/tiles/organizations.svg",
    "/public/images/tournaments/default.svg",
    "/overlay.html",
    "/public/ranks/Rank=Emerald.png",
    "/server.js",
    "/public/avatars/g2-logo.svg",
    "/public/banners/result-fon.jpg",
    "/public/images/docs/guides/tournaments/01-list.svg",
    "/public/ranks/Rank=Master.png",
    "/public/images/docs/guides/organizations/03-page.svg",
    "/public/images/docs/tiles/status.svg",
};
// One pair per bucket: (65 + 4) / 5 = 13. The pair of a key's bucket decides its slot.
const std::vector<Displacement> kReferencePairs = {{0, 0},  {5, 47}, {0, 37}, {0, 1},   {12, 55}, {14, 18}, {2, 0},
                                                   {5, 41}, {0, 25}, {2, 55}, {17, 22}, {0, 8},   {11, 61}};
// Index of the renamed key in kReferencePaths; it is the only key expected off its listed slot.
constexpr std::size_t kRenamedSlot = 2;

// Four pages in slot order under the same hash key, laid out with the single pair {2, 0}.
const std::vector<std::string> kReferencePages = {"/public/offline.html", "/overlay.html", "/index.html",
                                                  "/public/overlay.html"};

// Every key except the renamed one must hash to its listed position. The renamed key still gets a
// slot, just not index 2.
TEST(PerfectHashSlot, ReferenceFileTableHoldsEveryUnchangedKeyAtItsSlot) {
  ASSERT_EQ(kReferencePaths.size(), 65u);
  for (std::size_t slot = 0; slot < kReferencePaths.size(); ++slot) {
    const auto found = perfect_hash_slot(kReferenceKey, kReferencePairs, kReferencePaths.size(), kReferencePaths[slot]);
    ASSERT_TRUE(found.has_value());
    if (slot == kRenamedSlot) {
      EXPECT_NE(*found, slot) << kReferencePaths[slot];
    } else {
      EXPECT_EQ(*found, slot) << kReferencePaths[slot];
    }
  }
}

TEST(PerfectHashSlot, ReferencePageTableHoldsEveryKeyAtItsSlot) {
  const std::vector<Displacement> pairs = {{2, 0}};
  for (std::size_t slot = 0; slot < kReferencePages.size(); ++slot) {
    EXPECT_EQ(perfect_hash_slot(kReferenceKey, pairs, kReferencePages.size(), kReferencePages[slot]), slot)
        << kReferencePages[slot];
  }
}

// With no pairs, or with a table size of zero, the lookup returns no value, even for a key that is
// in the reference table.
TEST(PerfectHashSlot, EmptyTableHasNoSlot) {
  const std::vector<Displacement> pairs = {{1, 2}};
  EXPECT_FALSE(perfect_hash_slot(kReferenceKey, {}, 4, "/index.html").has_value());
  EXPECT_FALSE(perfect_hash_slot(kReferenceKey, pairs, 0, "/index.html").has_value());
}

TEST(PerfectHashSlot, HashCoversEveryByteAndTheLength) {
  // Keys that differ only past the first 8-byte block, or only in length,
  // must hash differently; a tail-handling fault would merge them.
  const std::vector<std::string> keys = {"",
                                         "a",
                                         "abcdefg",
                                         "abcdefgh",
                                         std::string("abcdefgh\0", 9),
                                         "abcdefghi",
                                         "abcdefghj",
                                         std::string(16, 'x'),
                                         std::string(17, 'x'),
                                         std::string("\0", 1)};
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  for (const auto& key : keys) {
    // Hashes each key with 0 and the reference key as the first two arguments. The pair of 64-bit
    // halves must be new for each key, so "abcdefgh" and "abcdefgh\0", 16 and 17 'x's, and "" and
    // "\0" must all differ.
    const auto h = siphash13_128(0, kReferenceKey, key);
    EXPECT_TRUE(seen.insert({h.h1, h.h2}).second) << "collision for a key of " << key.size() << " bytes";
  }
}

TEST(PerfectHashBuild, ReproducesTheReferenceTableForKeysThatFitIt) {
  // With a name in place of the renamed one that fits the reference pairs,
  // the search finds exactly those pairs under the reference key: its order
  // of trying buckets and pairs is the one that laid out the reference table.
  // The page table comes out the same way.
  std::vector<std::string> keys = kReferencePaths;
  // A replacement name that fits the reference pairs, so the whole key set matches the recorded
  // layout.
  keys[kRenamedSlot] = "/public/team/member-401.png";
  const auto files = build_perfect_hash(keys, kReferenceKey);
  ASSERT_TRUE(files.has_value()) << files.error();
  EXPECT_EQ(files->hash_key, kReferenceKey);
  EXPECT_EQ(files->displacements, kReferencePairs);
  // The placement is the identity because kReferencePaths is listed in slot order.
  for (std::size_t slot = 0; slot < keys.size(); ++slot) EXPECT_EQ(files->slot_to_key[slot], slot);

  const auto pages = build_perfect_hash(kReferencePages, kReferenceKey);
  ASSERT_TRUE(pages.has_value()) << pages.error();
  EXPECT_EQ(pages->hash_key, kReferenceKey);
  // Four keys need (4 + 4) / 5 = 1 pair, and the search finds {2, 0} with the pages staying in
  // their listed order.
  EXPECT_EQ(pages->displacements, (std::vector<Displacement>{{2, 0}}));
  EXPECT_EQ(pages->slot_to_key, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(PerfectHashBuild, MovesToAnotherKeyWhenTheFirstYieldsNoTable) {
  // Our folder's names (the renamed picture included) fit no pairs under the
  // reference key, so the generator takes the next key of its sequence.
  EXPECT_FALSE(try_perfect_hash(kReferencePaths, kReferenceKey).has_value());
  const auto layout = build_perfect_hash(kReferencePaths, kReferenceKey);
  ASSERT_TRUE(layout.has_value()) << layout.error();
  EXPECT_NE(layout->hash_key, kReferenceKey);
  // A second build from the same inputs must give the same hash key, pairs and placement, so a
  // table generated twice comes out identical.
  const auto again = build_perfect_hash(kReferencePaths, kReferenceKey);
  EXPECT_EQ(again->hash_key, layout->hash_key);
  EXPECT_EQ(again->displacements, layout->displacements);
  EXPECT_EQ(again->slot_to_key, layout->slot_to_key);
}

// Distinct keys /generated/file-0.svg through /generated/file-<count-1>.svg, used to test a build
// far larger than the folder.
std::vector<std::string> numbered_keys(std::size_t count) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < count; ++i) keys.push_back("/generated/file-" + std::to_string(i) + ".svg");
  return keys;
}

// For every key set: one slot per key; (n + 4) / 5 pairs (0 for no keys, 1 for one or three keys,
// 13 for 65, 400 for 2000); no key placed twice; and each key looked up gives back its own slot.
// Keys that differ only in case are distinct.
TEST(PerfectHashBuild, EveryKeyLandsOnItsOwnSlot) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"no keys", {}},
      {"one key", {"/index.html"}},
      {"keys that differ in case only", {"/index.html", "/Index.html", "/INDEX.HTML"}},
      {"the reference folder", kReferencePaths},
      {"a large folder", numbered_keys(2000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = build_perfect_hash(c.keys, kReferenceKey);
    ASSERT_TRUE(layout.has_value()) << layout.error();
    ASSERT_EQ(layout->slot_to_key.size(), c.keys.size());
    EXPECT_EQ(layout->displacements.size(), (c.keys.size() + 4) / 5);
    // The set has as many members as there are keys only if no key index appears twice in
    // slot_to_key.
    std::set<std::size_t> placed(layout->slot_to_key.begin(), layout->slot_to_key.end());
    EXPECT_EQ(placed.size(), c.keys.size());
    for (std::size_t slot = 0; slot < c.keys.size(); ++slot) {
      const auto& key = c.keys[layout->slot_to_key[slot]];
      EXPECT_EQ(perfect_hash_slot(layout->hash_key, layout->displacements, c.keys.size(), key), slot) << key;
    }
  }
}

// The build fails on a repeated key, and its error text names that key.
TEST(PerfectHashBuild, DuplicateKeysAreRefused) {
  const std::vector<std::string> keys = {"/a.svg", "/b.svg", "/a.svg"};
  const auto layout = build_perfect_hash(keys, kReferenceKey);
  ASSERT_FALSE(layout.has_value());
  EXPECT_NE(layout.error().find("/a.svg"), std::string::npos);
}

}  // namespace
}  // namespace fairwind
