// How the shell reads a page's call from what the bridge's script sends (no
// display needed). The script's side is shown with the real program, in
// page_bridge_gui_test.cpp and page_call_memory_gui_test.cpp: a JavaScript
// engine of the test's own would share the process with the web view's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/bridge_script.hpp"

namespace fairwind {
namespace {

using nlohmann::json;

TEST(BridgeCallText, OnlyCharactersOfOneByteAreBytes) {
  using namespace std::string_view_literals;
  std::vector<std::uint8_t> bytes{7};
  EXPECT_TRUE(linux_bridge::append_bytes_of_text(bytes, "A\0\x7f\xc2\x80\xc3\xbf"sv));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{7, 'A', 0, 0x7f, 0x80, 0xff}));
  EXPECT_TRUE(linux_bridge::append_bytes_of_text(bytes, ""));
  for (const std::string_view text : {"\xc4\x80", "\xe2\x82\xac", "\xc3", "\xc3\x41", "\x80"}) {
    std::vector<std::uint8_t> refused;
    EXPECT_FALSE(linux_bridge::append_bytes_of_text(refused, text)) << text;
  }
}

TEST(BridgeCallText, TheNativeSideTakesOnlyWholeCallsWithinTheBounds) {
  const auto error_of = [](std::string_view text, std::optional<std::vector<std::uint8_t>> bytes = std::nullopt) {
    auto call = linux_bridge::read_call(text, std::move(bytes));
    return call ? std::string("read") : call.error();
  };
  const std::string malformed = "the page sent a malformed call";
  EXPECT_EQ(error_of(R"({"cmd":"x","args":{},"href":"h"})"), "read");
  EXPECT_EQ(error_of(R"({"cmd":"x"})"), "read");
  // The bytes become the argument that the text names.
  const auto with_bytes = linux_bridge::read_call(R"({"cmd":"plugin:image|new","args":{"width":1},"href":"h","bytes":"rgba"})",
                                                  std::vector<std::uint8_t>{0, 255});
  ASSERT_TRUE(with_bytes) << with_bytes.error();
  EXPECT_EQ(with_bytes->command, "plugin:image|new");
  EXPECT_EQ(with_bytes->href, "h");
  EXPECT_EQ(with_bytes->args, (json{{"width", 1}, {"rgba", json::binary({0, 255})}}));
  EXPECT_EQ(error_of(R"({"cmd":1})"), malformed);
  EXPECT_EQ(error_of("[]"), malformed);
  EXPECT_EQ(error_of("{"), malformed);
  // Bytes without the argument they are, or a name without bytes.
  EXPECT_EQ(error_of(R"({"cmd":"x","args":{}})", std::vector<std::uint8_t>{1}), malformed);
  EXPECT_EQ(error_of(R"({"cmd":"x","args":{},"bytes":"rgba"})"), malformed);
  EXPECT_EQ(error_of(R"({"cmd":"x","args":[],"bytes":"rgba"})", std::vector<std::uint8_t>{1}), malformed);
  EXPECT_EQ(error_of(std::string(linux_bridge::kMaxCallText + 1, ' ')),
            "the page's call is more than the " + std::to_string(linux_bridge::kMaxCallText) +
                " bytes of JSON a call may carry");
  EXPECT_EQ(error_of(R"({"cmd":"x","args":{},"bytes":"rgba"})",
                     std::vector<std::uint8_t>(linux_bridge::kMaxCallBytes + 1)),
            "the page's call carries more than the " + std::to_string(linux_bridge::kMaxCallBytes) +
                " bytes a call may carry");
}

}  // namespace
}  // namespace fairwind
