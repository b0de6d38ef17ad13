// The shell's side of the page bridge inside a page. It runs in a script world
// of its own in the top frame only: the page's scripts cannot see it, and
// frames inside the page cannot reach it, so every call that the native side
// receives comes from a window's top-level page. The page's global object
// (the core page script) talks to it with DOM events on the page's document.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace fairwind::linux_bridge {

inline constexpr char kWorld[] = "fairwind-bridge";
inline constexpr char kHandler[] = "fairwind";

inline constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const native = handlers && handlers.fairwind;
  if (!native) return;
  const doc = document;
  const reply = (id, text) => {
    let answer;
    try {
      answer = JSON.parse(text);
    } catch (_) {
      answer = { ok: false, error: "the program sent an unreadable answer" };
    }
    answer.id = id;
    doc.dispatchEvent(new CustomEvent("fairwind-bridge:reply", { detail: JSON.stringify(answer) }));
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
    native.postMessage(JSON.stringify({ cmd: call.cmd, args: call.args, href: location.href })).then(
      (text) => reply(call.id, text),
      (err) => reply(call.id, JSON.stringify({ ok: false, error: String((err && err.message) || err) })));
  });
})();
)JS";

// The text that answers a page's call: {"ok":true,"value":...} or
// {"ok":false,"error":"..."}.
std::string answer_text(const Answer& answer);
// {"ok":true,"value":...} around a value already written as JSON text, which
// stays as it is (the page's JSON reader keeps the order of its members).
std::string resolved_text(std::string_view value_json);

// The script, run in the bridge's world, that hands one event to the page's
// listeners with these ids.
// `payload_json` is the payload's JSON text, embedded as it stands.
std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<std::uint64_t>& listener_ids);

}  // namespace fairwind::linux_bridge
