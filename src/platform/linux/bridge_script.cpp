#include "platform/linux/bridge_script.hpp"

#include "json/writer.hpp"

namespace fairwind::linux_bridge {
namespace {

// ASCII only, so the text can stand inside a script; bytes that are not UTF-8
// are replaced rather than failing the whole answer.
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string answer_text(const Answer& answer) {
  nlohmann::json envelope = nlohmann::json::object();
  envelope["ok"] = answer.has_value();
  if (answer)
    envelope["value"] = *answer;
  else
    envelope["error"] = answer.error();
  return dump(envelope);
}

std::string resolved_text(std::string_view value_json) {
  std::string out = "{\"ok\":true,\"value\":";
  out += value_json;
  out += '}';
  return out;
}

std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<std::uint64_t>& listener_ids) {
  std::string message = "{\"event\":";
  json::append_string(message, event);
  message += ",\"ids\":";
  json::append_value(message, listener_ids);
  message += ",\"payload\":";
  message += payload_json;
  message += '}';
  // A JSON string literal of ASCII text is a valid script string literal.
  return "document.dispatchEvent(new CustomEvent(\"fairwind-bridge:event\", {detail: " + dump(message) + "}));";
}

}  // namespace fairwind::linux_bridge
