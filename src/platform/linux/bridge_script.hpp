// The shell's side of the page bridge inside a page. It runs in a script world
// of its own in the top frame only: the page's scripts cannot see it, and
// frames inside the page cannot reach it, so every call that the native side
// receives comes from a window's top-level page. The page's global object
// (the core page script) talks to it with DOM events on the page's document,
// whose details are JSON texts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_group.hpp"
#include "builtins/image.hpp"
#include "shell/shell.hpp"

namespace fairwind::linux_bridge {

inline constexpr char kWorld[] = "fairwind-bridge";
inline constexpr char kHandler[] = "fairwind";

// What one call may carry, refused before it is read: a picture's pixels or
// an image file's bytes (carried as bytes), and the JSON text of everything
// else, which is at most a store's worth of values.
inline constexpr std::size_t kMaxCallBytes = std::max<std::size_t>(images::kMaxPixels * 4, images::kMaxFileBytes);
inline constexpr std::size_t kMaxCallText = std::size_t{32} << 20;

// The script, in the bridge's world. A call goes to the native side as a list
// of one or two strings: the call's JSON text {"cmd","args","href"} and, when
// an argument that `groups` declare a list of bytes is one (whole numbers from
// 0 to 255), those bytes as a string of one character (U+0000 to U+00FF)
// each, taken out of "args" and named by the text's member "bytes". The
// script's messages reach the native side as script values, which carry
// strings but neither typed arrays nor buffers: so a byte costs one
// character rather than a JSON number, and no value of its own. A call past
// the bounds above is refused in the page, before the program's process
// receives it.
std::string world_script(std::span<const CommandGroup* const> groups);

// Whether a call whose text takes at least `text` bytes, with `bytes` bytes
// beside it, is within the bounds; else the refusal.
[[nodiscard]] std::expected<void, std::string> check_call_size(std::size_t text, std::size_t bytes);

// Appends the bytes of a string of characters U+0000 to U+00FF, given as
// UTF-8, to `bytes`; false when another character is in it.
[[nodiscard]] bool append_bytes_of_text(std::vector<std::uint8_t>& bytes, std::string_view utf8);

// A page's call as the native side takes it.
struct PageCall {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  std::string href;  // the calling document's address, as the script saw it
};

// Reads a call from the script's text and the bytes beside it (absent when it
// sent none), which become the argument the text names, as a JSON binary
// value.
[[nodiscard]] std::expected<PageCall, std::string> read_call(std::string_view text,
                                                            std::optional<std::vector<std::uint8_t>> bytes);

// The text that answers a page's call: {"ok":true,"value":...} or
// {"ok":false,"error":"..."}; an answer of bytes (a JSON binary value) is
// {"ok":true,"bytes":"<Base64>"}, which the script hands the page as a list
// of numbers.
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
