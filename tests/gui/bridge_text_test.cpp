// The texts that carry answers and events into a page (no display needed).
#include <gtest/gtest.h>

#include "platform/linux/bridge_script.hpp"

namespace fairwind {
namespace {

using nlohmann::json;

bool ascii_only(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > 0x7e || (static_cast<unsigned char>(c) < 0x20)) return false;
  return true;
}

TEST(BridgeTextTest, AnswersAreEnvelopesOfPlainAscii) {
  const struct {
    Answer answer;
    json envelope;
  } cases[] = {
      {json(nullptr), {{"ok", true}, {"value", nullptr}}},
      {json{{"phase", "Lobby"}, {"n", 1}}, {{"ok", true}, {"value", {{"n", 1}, {"phase", "Lobby"}}}}},
      {std::unexpected("main window not found"), {{"ok", false}, {"error", "main window not found"}}},
      {std::unexpected("Открыть \u2028 </script>"), {{"ok", false}, {"error", "Открыть \u2028 </script>"}}},
      // Bytes that are not UTF-8 are replaced instead of failing the answer.
      {std::unexpected(std::string("bad \xC0\xAF byte")), {{"ok", false}, {"error", "bad \uFFFD\uFFFD byte"}}},
  };
  for (const auto& c : cases) {
    const std::string text = linux_bridge::answer_text(c.answer);
    EXPECT_TRUE(ascii_only(text)) << text;
    EXPECT_EQ(json::parse(text), c.envelope) << text;
  }
}

TEST(BridgeTextTest, TextAnswersKeepTheirMemberOrderAndNumberForms) {
  const std::string text = linux_bridge::resolved_text(R"({"phase":"Lobby","gameDuration":1834.0,"big":1e16})");
  EXPECT_EQ(text, R"({"ok":true,"value":{"phase":"Lobby","gameDuration":1834.0,"big":1e16}})");
  EXPECT_EQ(json::parse(text)["value"]["phase"], "Lobby");
}

TEST(BridgeTextTest, DeliveryScriptsCarryTheEventAsOneStringLiteral) {
  const std::string script = linux_bridge::delivery_script("lcu:status", R"({"name":"a\"b'</script> ","n":1834.0})",
                                                           {3, 18446744073709551615u});
  EXPECT_TRUE(ascii_only(script)) << script;
  const std::string head = "document.dispatchEvent(new CustomEvent(\"fairwind-bridge:event\", {detail: ";
  const std::string tail = "}));";
  ASSERT_TRUE(script.starts_with(head) && script.ends_with(tail)) << script;
  const auto literal = json::parse(script.substr(head.size(), script.size() - head.size() - tail.size()));
  ASSERT_TRUE(literal.is_string());
  EXPECT_EQ(json::parse(literal.get<std::string>()),
            (json{{"event", "lcu:status"},
                  {"payload", {{"name", "a\"b'</script>\u2029"}, {"n", 1834.0}}},
                  {"ids", {3, 18446744073709551615u}}}));
  // The payload's text is carried as it stands: member order and number forms.
  EXPECT_NE(literal.get<std::string>().find(R"("payload":{"name":"a\"b'</script> ","n":1834.0})"), std::string::npos);
}

}  // namespace
}  // namespace fairwind
