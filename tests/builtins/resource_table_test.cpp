#include "builtins/resource_table.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vector>

namespace fairwind {
namespace {

// Counts the objects alive, so a test sees what the table lets go.
class Counted final : public Resource {
 public:
  static constexpr std::string_view kKind = "a counted object";
  explicit Counted(int& alive) : alive_(alive) { ++alive_; }
  ~Counted() override { --alive_; }
  [[nodiscard]] std::string_view kind() const override { return kKind; }

 private:
  int& alive_;
};

class Other final : public Resource {
 public:
  static constexpr std::string_view kKind = "another object";
  [[nodiscard]] std::string_view kind() const override { return kKind; }
};

Answer close(ResourceTable& table, std::string page, nlohmann::json args) {
  const PageCaller caller{page, page, "http://127.0.0.1:1/", true};
  return serve_resources(BuiltinCall{caller, "plugin:resources|close", "close", args}, table);
}

TEST(ResourceTableTest, APageReachesOnlyItsOwnObjectsAndOnlyAsTheirKind) {
  ResourceTable table;
  int alive = 0;
  const ResourceId mine = table.add("main", std::make_shared<Counted>(alive));
  const ResourceId theirs = table.add("overlay", std::make_shared<Counted>(alive));
  EXPECT_NE(mine, theirs);

  EXPECT_TRUE(table.get<Counted>("main", mine));
  EXPECT_EQ(table.get<Counted>("main", theirs).error(), "no resource with id " + std::to_string(theirs));
  EXPECT_EQ(table.get<Other>("main", mine).error(),
            "resource " + std::to_string(mine) + " is a counted object, not another object");
  EXPECT_FALSE(table.close("main", theirs));
  EXPECT_EQ(alive, 2);
}

TEST(ResourceTableTest, CloseAndALeavingPageLetObjectsGoAndIdsAreNotReused) {
  ResourceTable table;
  int alive = 0;
  const ResourceId first = table.add("main", std::make_shared<Counted>(alive));
  table.add("main", std::make_shared<Counted>(alive));
  table.add("overlay", std::make_shared<Counted>(alive));

  EXPECT_EQ(close(table, "main", {{"rid", first}}), nlohmann::json(nullptr));
  EXPECT_EQ(alive, 2);
  EXPECT_EQ(close(table, "main", {{"rid", first}}).error(),
            "command plugin:resources|close failed: no resource with id " + std::to_string(first));
  EXPECT_EQ(close(table, "main", nlohmann::json::object()).error(),
            "command plugin:resources|close: argument \"rid\" is missing");
  EXPECT_EQ(close(table, "main", {{"rid", "1"}}).error(),
            "command plugin:resources|close: argument \"rid\" is invalid: expected a whole number from 0 to "
            "18446744073709551615");

  EXPECT_EQ(table.close_page("main"), 1u);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(table.size_of("main"), 0u);
  EXPECT_EQ(table.size_of("overlay"), 1u);
  EXPECT_GT(table.add("main", std::make_shared<Counted>(alive)), first + 2);
}

// A page that makes and closes objects for as long as it runs, and one that
// reloads without closing: neither leaves anything behind.
TEST(ResourceTableTest, ThousandsOfRoundsLeaveNothingBehind) {
  ResourceTable table;
  int alive = 0;
  for (int round = 0; round < 1000; ++round) {
    const ResourceId id = table.add("main", std::make_shared<Counted>(alive));
    ASSERT_TRUE(close(table, "main", {{"rid", id}}));
  }
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(alive, 0);

  for (int load = 0; load < 1000; ++load) {
    for (int i = 0; i < 3; ++i) table.add("main", std::make_shared<Counted>(alive));
    table.close_page("main");  // the page navigated
  }
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace fairwind

namespace fairwind {
namespace {

class Picture final : public Resource {
 public:
  static constexpr std::string_view kKind = "a picture";
  explicit Picture(std::size_t bytes) : bytes_(bytes) {}
  [[nodiscard]] std::string_view kind() const override { return kKind; }
  [[nodiscard]] std::size_t held_bytes() const override { return bytes_; }

 private:
  std::size_t bytes_;
};

// A page's objects are bounded in number and its pictures in bytes, each
// page on its own; closing objects makes room again.
TEST(ResourceBudget, APagePastItsBudgetIsRefusedUntilItClosesObjects) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  ResourceTable table;
  const ResourceId big = table.add("main", std::make_shared<Picture>(200 * kMiB));
  EXPECT_TRUE(table.admit("main", 56 * kMiB));
  const auto over = table.admit("main", 57 * kMiB);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), fmt::format("the page's images would take {} bytes, more than the {} it may hold; close some "
                                      "first",
                                      257 * kMiB, 256 * kMiB));
  EXPECT_TRUE(table.admit("overlay", 256 * kMiB));
  EXPECT_TRUE(table.close("main", big));
  EXPECT_TRUE(table.admit("main", 256 * kMiB));

  for (std::size_t i = 0; i < kMaxResourcesPerPage; ++i) (void)table.add("main", std::make_shared<Other>());
  EXPECT_EQ(table.admit("main", 0).error(), "the page holds 4096 objects already, the most it may; close some first");
  EXPECT_TRUE(table.admit("overlay", 0));
  EXPECT_EQ(table.close_page("main"), kMaxResourcesPerPage);
  EXPECT_TRUE(table.admit("main", 0));
}

// An object that the page closed while another one still holds it (an image
// on a menu item, an item in a menu) is the page's until it really goes:
// closing ids does not make room for more, neither does a reload while
// something else still holds them.
TEST(ResourceBudget, WhatAPageClosedCountsUntilNothingHoldsIt) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  ResourceTable table;
  auto picture = std::make_shared<Picture>(200 * kMiB);
  const ResourceId id = table.add("main", picture);
  EXPECT_TRUE(table.close("main", id));
  EXPECT_FALSE(table.admit("main", 57 * kMiB));
  (void)table.add("main", std::make_shared<Picture>(0));
  (void)table.close_page("main");
  EXPECT_FALSE(table.admit("main", 57 * kMiB));
  picture.reset();
  EXPECT_TRUE(table.admit("main", 256 * kMiB));

  std::vector<std::shared_ptr<Resource>> held;
  for (std::size_t i = 0; i < kMaxResourcesPerPage; ++i) {
    held.push_back(std::make_shared<Other>());
    ASSERT_TRUE(table.close("main", table.add("main", held.back())));
  }
  EXPECT_EQ(table.admit("main", 0).error(), "the page holds 4096 objects already, the most it may; close some first");
  EXPECT_TRUE(table.admit("overlay", 0));
  held.clear();
  EXPECT_TRUE(table.admit("main", 0));
}

}  // namespace
}  // namespace fairwind
