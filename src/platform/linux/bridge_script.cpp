/*
 * Produces the script that runs in the page's bridge world and reads and writes the texts that
 * cross between that script and the native side. world_script joins the fixed head and tail around
 * two generated parts: a table mapping each "plugin:group|command" to its byte argument's name,
 * and the two size bounds. On the native side, check_call_size runs before anything is read.
 * read_call then parses the call text and adds the bytes, which append_bytes_of_text decodes, as a
 * binary argument. answer_text and resolved_text write the envelope that the script's reply()
 * parses, and delivery_script wraps an event for the script's event listener.
 */
#include "platform/linux/bridge_script.hpp"

#include <fmt/format.h>

#include "json/bounded_parse.hpp"
#include "json/writer.hpp"
#include "text/base64.hpp"

namespace fairwind::linux_bridge {
namespace {

// Before the table of byte arguments and the bounds.
constexpr std::string_view kWorldHead = R"JS((() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const native = handlers && handlers.fairwind;
  if (!native) return;
  const doc = document;
  const encoder = new TextEncoder();
)JS";

// After them.
constexpr std::string_view kWorldTail = R"JS(
  // Bytes that the program answers with, in Base64, become the list of
  // numbers that the page receives.
  const listOf = (base64) => {
    const bytes = atob(base64);
    const list = [];
    for (let i = 0; i < bytes.length; ++i) list.push(bytes.charCodeAt(i));
    return list;
  };
  const reply = (id, text) => {
    let answer;
    try {
      answer = JSON.parse(text);
      if (answer.ok && typeof answer.bytes === "string") answer = { ok: true, value: listOf(answer.bytes) };
    } catch (_) {
      answer = { ok: false, error: "the program sent an unreadable answer" };
    }
    answer.id = id;
    doc.dispatchEvent(new CustomEvent("fairwind-bridge:reply", { detail: JSON.stringify(answer) }));
  };
  const refuse = (id, error) => reply(id, JSON.stringify({ ok: false, error }));
  // A list of whole numbers from 0 to 255 as a string of one character each;
  // null for any other list.
  const bytesOf = (list) => {
    const chunks = [];
    for (let start = 0; start < list.length; start += 16384) {
      const chunk = list.slice(start, start + 16384);
      for (let i = 0; i < chunk.length; ++i) {
        const n = chunk[i];
        if (!Number.isInteger(n) || n < 0 || n > 255) return null;
      }
      chunks.push(String.fromCharCode.apply(null, chunk));
    }
    return chunks.join("");
  };
  doc.addEventListener("fairwind-bridge:call", (e) => {
    if (typeof e.detail !== "string") return;
    let call;
    try {
      call = JSON.parse(e.detail);
    } catch (_) {
      return;
    }
    if (!call || typeof call.id !== "number") return;
    const name = String(call.cmd);
    const args = call.args;
    const message = { cmd: call.cmd, args, href: location.href };
    const parts = [];
    const key = typeof call.cmd === "string" && Object.hasOwn(byteArguments, call.cmd) ? byteArguments[call.cmd] : null;
    if (key !== null && args !== null && typeof args === "object" && Object.hasOwn(args, key) && Array.isArray(args[key])) {
      const list = args[key];
      if (list.length > maxBytes)
        return refuse(call.id, `command ${name} refused: argument "${key}" holds ${list.length} bytes, more than the ${maxBytes} a call may carry`);
      const bytes = bytesOf(list);
      if (bytes !== null) {
        message.args = { ...args };
        delete message.args[key];
        message.bytes = key;
        parts.push(bytes);
      }
    }
    const text = JSON.stringify(message);
    // Its UTF-8 form takes up to three bytes a character.
    const size = text.length * 3 <= maxText ? text.length : encoder.encode(text).length;
    if (size > maxText)
      return refuse(call.id, `command ${name} refused: the call is ${size} bytes of JSON, more than the ${maxText} a call may carry`);
    parts.unshift(text);
    native.postMessage(parts).then(
      (answer) => reply(call.id, answer),
      (err) => reply(call.id, JSON.stringify({ ok: false, error: String((err && err.message) || err) })));
  });
})();
)JS";

// ASCII only, so the text can stand inside a script; bytes that are not UTF-8
// are replaced rather than failing the whole answer.
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string world_script(std::span<const CommandGroup* const> groups) {
  nlohmann::json byte_arguments = nlohmann::json::object();
  // Only commands with a non-empty bytes_argument get an entry. Group "g" with command "c" and
  // argument "data" gives the entry "plugin:g|c": "data", matching the call.cmd text that the
  // script looks up.
  for (const CommandGroup* group : groups)
    for (const PageCommand& command : group->commands)
      if (!command.bytes_argument.empty())
        byte_arguments["plugin:" + std::string(group->name) + "|" + std::string(command.name)] =
            command.bytes_argument;
  std::string script(kWorldHead);
  // The table's JSON is ASCII and is an object literal, so it stands as a script expression that
  // needs no further quoting.
  script += "  const byteArguments = " + dump(byte_arguments) + ";\n";
  // The bounds go in as decimal literals, so the page refuses at the same limits that
  // check_call_size enforces here.
  script += fmt::format("  const maxBytes = {};\n  const maxText = {};\n", kMaxCallBytes, kMaxCallText);
  script += kWorldTail;
  return script;
}

std::expected<void, std::string> check_call_size(std::size_t text, std::size_t bytes) {
  // The text is checked first, so a call that is over both bounds reports the text refusal.
  if (text > kMaxCallText)
    return std::unexpected(fmt::format("the page's call is more than the {} bytes of JSON a call may carry", kMaxCallText));
  if (bytes > kMaxCallBytes)
    return std::unexpected(fmt::format("the page's call carries more than the {} bytes a call may carry", kMaxCallBytes));
  return {};
}

bool append_bytes_of_text(std::vector<std::uint8_t>& bytes, std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    // Bytes below 0x80 are single-byte characters and are copied as they are.
    if (lead < 0x80) {
      bytes.push_back(lead);
      continue;
    }
    // U+0080 to U+00FF: two bytes, 0xC2 or 0xC3 and a continuation.
    if ((lead != 0xC2 && lead != 0xC3) || i + 1 == utf8.size()) return false;
    // The pre-increment consumes the continuation byte, so the loop's own ++i moves past the pair.
    const auto next = static_cast<std::uint8_t>(utf8[++i]);
    if ((next & 0xC0) != 0x80) return false;
    // The lead's low two bits become the top bits. For C3 BF: ((0xC3 & 0x03) << 6) | (0xBF & 0x3F)
    // = 0xC0 | 0x3F = 0xFF.
    bytes.push_back(static_cast<std::uint8_t>(((lead & 0x03) << 6) | (next & 0x3F)));
  }
  // On a false return, bytes decoded before the bad character stay appended.
  return true;
}

std::expected<PageCall, std::string> read_call(std::string_view text, std::optional<std::vector<std::uint8_t>> bytes) {
  // The bounds are checked before parsing, so an oversized text is never parsed.
  if (auto fits = check_call_size(text.size(), bytes ? bytes->size() : 0); !fits) return std::unexpected(fits.error());
  const std::unexpected<std::string> malformed("the page sent a malformed call");
  // A parse that is discarded or gives a non-object is reported as malformed, not as the parser's
  // error.
  auto call = parse_json_bounded_or_discard(text);
  if (call.is_discarded() || !call.is_object()) return malformed;
  const auto command = call.find("cmd");
  if (command == call.end() || !command->is_string()) return malformed;
  PageCall read;
  read.command = command->get<std::string>();
  // An absent "args" keeps the default empty object; a present one is taken as it is, whatever its
  // type.
  if (const auto args = call.find("args"); args != call.end()) read.args = std::move(*args);
  // A non-string "href" is ignored and leaves href empty, which the caller's origin comparison
  // then sees.
  if (const auto href = call.find("href"); href != call.end() && href->is_string()) read.href = href->get<std::string>();
  // The bytes and the name of the argument they are come together.
  const auto named = call.find("bytes");
  // Bytes without "bytes", or "bytes" without bytes, is malformed; the two must come together.
  if ((named != call.end()) != bytes.has_value()) return malformed;
  if (bytes) {
    if (!named->is_string() || !read.args.is_object()) return malformed;
    // The named member is set or overwritten. Args {"a":1}, "bytes":"data" and bytes [1,2] give
    // {"a":1,"data":binary[1,2]}.
    read.args[named->get<std::string>()] = nlohmann::json::binary(std::move(*bytes));
  }
  return read;
}

std::string answer_text(const Answer& answer) {
  // Bytes skip JSON numbers. Base64 needs no escaping, so the envelope is written by hand, and the
  // script's listOf() turns it back into numbers.
  if (answer && answer->is_binary()) {
    const auto& bytes = answer->get_binary();
    return "{\"ok\":true,\"bytes\":\"" +
           base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) + "\"}";
  }
  nlohmann::json envelope = nlohmann::json::object();
  envelope["ok"] = answer.has_value();
  if (answer)
    envelope["value"] = *answer;
  else
    envelope["error"] = answer.error();
  // dump escapes non-ASCII and replaces invalid UTF-8, so an error text with bad bytes still gives
  // an answer.
  return dump(envelope);
}

std::string resolved_text(std::string_view value_json) {
  std::string out = "{\"ok\":true,\"value\":";
  // value_json is not checked. Text that is not JSON makes the script's JSON.parse fail, and the
  // page gets the "unreadable answer" error.
  out += value_json;
  out += '}';
  return out;
}

std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<std::uint64_t>& listener_ids) {
  // The message is built as JSON text so that payload_json can be spliced in unparsed. dump then
  // turns the whole message into one string literal, which becomes the event's detail.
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
