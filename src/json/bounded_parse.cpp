/*
 * Parses with a callback that throws JsonTooDeep once a value opens at the nesting bound; the
 * second function wraps the first and turns every such failure into a discarded value.
 */
#include "json/bounded_parse.hpp"

#include <string>

namespace fairwind {

JsonTooDeep::JsonTooDeep() : std::runtime_error("JSON value nested too deeply") {}

nlohmann::json parse_json_bounded(std::string_view text, std::size_t max_nesting) {
  return nlohmann::json::parse(text, [max_nesting](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    // The callback sees an opening bracket at the depth of its parent.
    if (static_cast<std::size_t>(depth) >= max_nesting) throw JsonTooDeep();
    return true;
  });
}

nlohmann::json parse_json_bounded_or_discard(std::string_view text, std::size_t max_nesting) {
  // JsonTooDeep and nlohmann's parse errors both derive from std::exception, so the one handler
  // below catches either.
  try {
    return parse_json_bounded(text, max_nesting);
  } catch (const std::exception&) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
}

}  // namespace fairwind
