// How a page's call travels from the bridge's script to the native side (no
// display needed): the script runs in a JavaScript engine of its own with the
// page's document and the message handler stood in for, and what it posts is
// read as the shell reads it.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>
#include <vector>

#include "platform/linux/bridge_script.hpp"
#include "platform/linux/builtin_commands.hpp"
#include "platform/linux/gobject.hpp"

namespace fairwind {
namespace {

using nlohmann::json;

// What a page's document, its address and the message handler are to the
// script; every message it posts is kept in `posted`, every answer it gives
// the page in `replies`.
constexpr const char* kPageStandIn = R"JS(
  var posted = [];
  var replies = [];
  var listeners = {};
  var document = {
    addEventListener: (type, f) => { listeners[type] = f; },
    dispatchEvent: (e) => { if (e.type === "fairwind-bridge:reply") replies.push(JSON.parse(e.detail)); },
  };
  var CustomEvent = function (type, init) { this.type = type; this.detail = init.detail; };
  var location = { href: "https://app.example/page" };
  var TextEncoder = function () {
    this.encode = (text) => ({ length: unescape(encodeURIComponent(text)).length });
  };
  var atob = (text) => {
    const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    let bits = 0, count = 0, out = "";
    for (const c of text.replace(/=+$/, "")) {
      bits = (bits << 6) | digits.indexOf(c);
      count += 6;
      if (count >= 8) { count -= 8; out += String.fromCharCode((bits >> count) & 255); }
    }
    return out;
  };
  // The program's answer to every call from now on; none while null.
  var answer = null;
  var window = { webkit: { messageHandlers: { fairwind: {
    postMessage: (message) => { posted.push(message); return answer === null ? new Promise(() => {}) : Promise.resolve(answer); },
  } } } };
  var call = (detail) => listeners["fairwind-bridge:call"]({ detail: JSON.stringify(detail) });
)JS";

// Bounds of a call small enough for a test to pass.
constexpr std::size_t kMaxBytes = 16;
constexpr std::size_t kMaxText = 200;

class BridgeCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    evaluate(kPageStandIn);
    evaluate(linux_bridge::world_script(linux_shell::builtin_groups(), kMaxBytes, kMaxText));
  }

  GObjectPtr<JSCValue> evaluate(const std::string& code) {
    GObjectPtr<JSCValue> value(jsc_context_evaluate(js_.get(), code.c_str(), static_cast<gssize>(code.size())));
    if (JSCException* error = jsc_context_get_exception(js_.get())) {
      ADD_FAILURE() << jsc_exception_report(error);
      jsc_context_clear_exception(js_.get());
    }
    return value;
  }

  // The script's messages so far, read as the shell reads them.
  std::vector<std::expected<linux_bridge::PageCall, std::string>> posted() {
    std::vector<std::expected<linux_bridge::PageCall, std::string>> calls;
    const auto count = jsc_value_to_int32(evaluate("posted.length").get());
    for (int i = 0; i < count; ++i) {
      const auto parts = jsc_value_to_int32(evaluate("posted[" + std::to_string(i) + "].length").get());
      const GObjectPtr<JSCValue> text(evaluate("posted[" + std::to_string(i) + "][0]"));
      std::optional<std::vector<std::uint8_t>> bytes;
      if (parts == 2) {
        bytes.emplace();
        if (!linux_bridge::append_bytes_of_text(*bytes, utf8(evaluate("posted[" + std::to_string(i) + "][1]"))))
          bytes.reset();
      }
      calls.push_back(parts == 2 && !bytes ? std::unexpected("not bytes")
                                           : linux_bridge::read_call(utf8(text), std::move(bytes)));
    }
    return calls;
  }

  static std::string utf8(const GObjectPtr<JSCValue>& value) {
    const GBytesPtr bytes(jsc_value_to_string_as_bytes(value.get()));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return {data, size};
  }

  std::string replies() { return utf8(evaluate("JSON.stringify(replies)")); }

  GObjectPtr<JSCContext> js_{jsc_context_new()};
};

TEST_F(BridgeCallTest, APicturesPixelsTravelAsBytesAndComeOutAsTheArgument) {
  evaluate(R"JS(call({ id: 1, cmd: "plugin:image|new", args: { rgba: [0, 1, 127, 128, 200, 255, 0, 9], width: 2, height: 1 } }))JS");
  evaluate(R"JS(call({ id: 2, cmd: "plugin:image|from_bytes", args: { bytes: [137, 80, 78, 71] } }))JS");
  // Nothing else is taken for bytes: another command's list, or a list of
  // other numbers, which the command refuses as it stands.
  evaluate(R"JS(call({ id: 3, cmd: "plugin:store|set", args: { rid: 1, key: "k", value: [1, 2] } }))JS");
  evaluate(R"JS(call({ id: 4, cmd: "plugin:image|new", args: { rgba: [1, 256, 1.5, -1], width: 1, height: 1 } }))JS");
  evaluate(R"JS(call({ id: 5, cmd: "plugin:image|new", args: { rgba: "AAAA", width: 1, height: 1 } }))JS");

  const auto calls = posted();
  ASSERT_EQ(calls.size(), 5u) << replies();
  for (const auto& c : calls) ASSERT_TRUE(c.has_value()) << c.error();
  const std::vector<std::uint8_t> pixels{0, 1, 127, 128, 200, 255, 0, 9};
  EXPECT_EQ(calls[0]->command, "plugin:image|new");
  EXPECT_EQ(calls[0]->href, "https://app.example/page");
  EXPECT_EQ(calls[0]->args, (json{{"rgba", json::binary(pixels)}, {"width", 2}, {"height", 1}}));
  EXPECT_EQ(calls[1]->args, (json{{"bytes", json::binary({137, 80, 78, 71})}}));
  EXPECT_EQ(calls[2]->args, (json{{"rid", 1}, {"key", "k"}, {"value", {1, 2}}}));
  EXPECT_EQ(calls[3]->args["rgba"], (json{1, 256, 1.5, -1}));
  EXPECT_EQ(calls[4]->args["rgba"], "AAAA");
  EXPECT_EQ(replies(), "[]");
}

TEST_F(BridgeCallTest, ACallPastTheBoundsIsRefusedInThePageAndNeverPosted) {
  // The call's text around an "ignored" argument of n characters.
  const std::size_t around =
      std::string_view(R"({"cmd":"get_lcu_status","args":{"ignored":""},"href":"https://app.example/page"})").size();
  const std::string fits = std::to_string(kMaxText - around);
  evaluate("call({ id: 6, cmd: 'plugin:image|new', args: { rgba: new Array(16).fill(1), width: 2, height: 2 } })");
  evaluate("call({ id: 7, cmd: 'plugin:image|new', args: { rgba: new Array(17).fill(1), width: 1, height: 1 } })");
  evaluate("call({ id: 8, cmd: 'get_lcu_status', args: { ignored: 'x'.repeat(" + fits + " + 1) } })");
  // Characters beyond ASCII count as the bytes they take: here two each.
  evaluate("call({ id: 9, cmd: 'get_lcu_status', args: { ignored: '\u0436'.repeat(" + fits + " / 2 + 1) } })");
  evaluate("call({ id: 10, cmd: 'get_lcu_status', args: { ignored: 'x'.repeat(" + fits + ") } })");

  const auto calls = posted();
  ASSERT_EQ(calls.size(), 2u) << replies();
  EXPECT_EQ(calls[0]->args["rgba"], json::binary(std::vector<std::uint8_t>(16, 1)));
  EXPECT_EQ(calls[1]->args["ignored"].get_ref<const std::string&>().size(), kMaxText - around);
  const auto refused = [](int id, const std::string& error) { return json{{"ok", false}, {"error", error}, {"id", id}}; };
  const std::size_t wide = around + 2 * ((kMaxText - around) / 2 + 1);
  const std::string too_wide =
      "command get_lcu_status refused: the call is " + std::to_string(wide) + " bytes of JSON, more than the 200 a call may carry";
  EXPECT_EQ(json::parse(replies()),
            (json{refused(7, "command plugin:image|new refused: argument \"rgba\" holds 17 bytes, more than the 16 a "
                             "call may carry"),
                  refused(8, "command get_lcu_status refused: the call is 201 bytes of JSON, more than the 200 a call "
                             "may carry"),
                  refused(9, too_wide)}));
}

TEST_F(BridgeCallTest, AnAnswerOfBytesReachesThePageAsAList) {
  const auto answer_with = [&](const Answer& answer) {
    const std::string text = linux_bridge::answer_text(answer);
    evaluate("answer = " + json(text).dump() + ";");
  };
  answer_with(json::binary({0, 1, 128, 255}));
  evaluate(R"JS(call({ id: 1, cmd: "plugin:image|rgba", args: { rid: 1 } }))JS");
  answer_with(json::binary({}));
  evaluate(R"JS(call({ id: 2, cmd: "plugin:image|rgba", args: { rid: 2 } }))JS");
  answer_with(json{{"bytes", "AAAA"}});
  evaluate(R"JS(call({ id: 3, cmd: "plugin:image|size", args: { rid: 1 } }))JS");
  EXPECT_EQ(json::parse(replies()), (json{{{"ok", true}, {"value", {0, 1, 128, 255}}, {"id", 1}},
                                          {{"ok", true}, {"value", json::array()}, {"id", 2}},
                                          {{"ok", true}, {"value", {{"bytes", "AAAA"}}}, {"id", 3}}}));
}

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
