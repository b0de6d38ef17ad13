// The current summoner as the League client describes it.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace fairwind {

struct SummonerName {
  std::string name;
  std::string tag_line;  // empty when the client gave none

  bool operator==(const SummonerName&) const = default;
};

// The Riot ID's game name with its tag line; when the game name is missing or
// empty, the older display name without a tag line; else nothing.
std::optional<SummonerName> summoner_from_json(const nlohmann::json& body);

// The account's puuid, when the answer gives a non-empty one.
std::optional<std::string> summoner_puuid_from_json(const nlohmann::json& body);

// "name#tag", or the name alone when the tag line is empty.
std::string summoner_display_name(const SummonerName& summoner);

}  // namespace fairwind
