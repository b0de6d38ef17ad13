/*
 * Turns the client's JSON answer about the current summoner into a name: the Riot ID's gameName
 * with its tagLine when gameName is a non-empty string, else displayName alone, else nothing. The
 * puuid is read by the same non-empty-string rule, and a name is shown as "name#tag".
 */
#include "lcu/summoner.hpp"

namespace fairwind {

namespace {

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Null, non-string and empty values all give nothing.
std::optional<std::string> non_empty_string(const nlohmann::json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<SummonerName> summoner_from_json(const nlohmann::json& body) {
  if (!body.is_object()) return std::nullopt;
  if (auto game_name = non_empty_string(member(body, "gameName"))) {
    const auto* tag = member(body, "tagLine");
    // A missing or non-string tagLine gives an empty tag line rather than refusing the name.
    std::string tag_line = tag != nullptr && tag->is_string() ? tag->get<std::string>() : std::string();
    return SummonerName{std::move(*game_name), std::move(tag_line)};
  }
  if (auto display_name = non_empty_string(member(body, "displayName"))) {
    return SummonerName{std::move(*display_name), {}};
  }
  return std::nullopt;
}

std::optional<std::string> summoner_puuid_from_json(const nlohmann::json& body) {
  if (!body.is_object()) return std::nullopt;
  return non_empty_string(member(body, "puuid"));
}

std::string summoner_display_name(const SummonerName& summoner) {
  if (summoner.tag_line.empty()) return summoner.name;
  return summoner.name + "#" + summoner.tag_line;
}

}  // namespace fairwind
