/*
 * Tests parse_eog_stats_block, which turns the end-of-game block's text into an EogStatsBlock of
 * teams and players, and the two ways of flattening that block into PlayerStats. Most cases splice
 * one player object into a minimal valid block through with_player. A case whose expected player
 * is unset checks that a single bad member in that player makes the whole block fail, not just the
 * player. The last test walks a block built by hand, checking team order and the "team<id>" label
 * given to each player.
 */
#include <gtest/gtest.h>

#include <string>

#include "lcu/eog_stats.hpp"

namespace fairwind {
namespace {

// Builds an EogPlayer with its members in declared order: name, champion, kills, deaths, assists,
// local flag, puuid. The last two default to unset, so most expectations give only the label and
// the three counts.
EogPlayer eog_player(std::string name, std::string champion, std::uint32_t kills, std::uint32_t deaths,
                     std::uint32_t assists, std::optional<bool> local = {}, std::optional<std::string> puuid = {}) {
  // Brace initialisation depends on the parameter order matching the member order of the EogPlayer
  // aggregate.
  return {std::move(name), std::move(champion), kills, deaths, assists, local, std::move(puuid)};
}

// A block in the form the League client really sends: counts inside
// "stats", an empty summonerName beside the Riot ID, and many members the
// reader does not use.
constexpr const char* kRealShapedBlock = R"({
  "accountId": 123, "basePoints": 0, "causedEarlyEndOfGame": false, "currentLevel": 231,
  "gameEndedInEarlySurrender": false, "gameId": 7012345678, "gameLength": 1834,
  "gameMode": "CLASSIC", "gameMutators": [], "gameType": "CUSTOM_GAME", "isRanked": false,
  "localPlayer": {"championName": "Ahri", "summonerName": "", "riotIdGameName": "Me", "riotIdTagLine": "EUW",
                  "stats": {"CHAMPIONS_KILLED": 9, "NUM_DEATHS": 9, "ASSISTS": 9}},
  "teams": [
    {"fullId": "", "isBottomTeam": true, "isPlayerTeam": true, "isWinningTeam": true, "memberStatus": 0,
     "name": "", "players": [
       {"botPlayer": false, "championId": 103, "championName": "Ahri", "items": [3020, 0, 6655],
        "leaver": false, "level": 16, "perks": {"perkIds": [8112]}, "puuid": "aaaa-bbbb",
        "riotIdGameName": "Me", "riotIdTagLine": "EUW", "selectedPosition": "MIDDLE",
        "stats": {"ASSISTS": 7, "CHAMPIONS_KILLED": 3, "GOLD_EARNED": 11850, "MINIONS_KILLED": 201,
                  "NUM_DEATHS": 1, "WIN": 1},
        "summonerName": "", "teamId": 100},
       {"championName": "Zed", "riotIdGameName": "Mate", "riotIdTagLine": "",
        "stats": {"ASSISTS": 0, "CHAMPIONS_KILLED": 12, "NUM_DEATHS": 4}, "summonerName": ""}
     ], "stats": {"CHAMPIONS_KILLED": 15}, "tag": "", "teamId": 100},
    {"isWinningTeam": false, "players": [
       {"championName": "Lux", "summonerName": "Old Name", "riotIdGameName": "Other", "riotIdTagLine": "NA1",
        "stats": {"ASSISTS": 2, "CHAMPIONS_KILLED": 1, "NUM_DEATHS": 5}}
     ], "teamId": 200}
  ]
})";

// The players' names come from riotIdGameName joined to riotIdTagLine with '#', so "Me" and "EUW"
// give "Me#EUW", and an empty tag line leaves "Mate" as it is. The counts come from each team
// player's own "stats" (3, 1, 7). The localPlayer block's 9, 9, 9 and the team-level "stats" play
// no part in them.
TEST(EogStatsReader, ReadsTheRealShapedBlock) {
  const auto block = parse_eog_stats_block(kRealShapedBlock);
  // The streamed error() is evaluated only when the assertion fails, so it never reads the error
  // of a block that parsed.
  ASSERT_TRUE(block) << block.error();
  // 7012345678 is larger than 4294967295, so game_id has to hold more than 32 bits.
  EXPECT_EQ(block->game_id, 7012345678u);
  EXPECT_EQ(block->game_mode, "CLASSIC");
  // The JSON gives the integer 1834, and it is compared as the double 1834.0, so an integral
  // gameLength is accepted as a number.
  EXPECT_EQ(block->game_length, 1834.0);
  ASSERT_EQ(block->teams.size(), 2u);
  // An EogTeam is compared as team id, winning flag and players. Only the first player carries a
  // puuid, and no player has an isLocalPlayer member, so the local flag stays unset.
  EXPECT_EQ(
      block->teams[0],
      (EogTeam{
          100, true, {eog_player("Me#EUW", "Ahri", 3, 1, 7, {}, "aaaa-bbbb"), eog_player("Mate", "Zed", 12, 4, 0)}}));
  // The Riot ID names the player even where an older name is left.
  EXPECT_EQ(block->teams[1], (EogTeam{200, false, {eog_player("Other#NA1", "Lux", 1, 5, 2)}}));
}

// One player object inside an otherwise valid block.
std::string with_player(const std::string& player) {
  // Wraps one player in a block with gameLength 1.5 and a single winning team 100. The player text
  // is spliced in verbatim, so a malformed player makes the whole parse fail.
  return R"({"gameId":1,"gameMode":"CLASSIC","gameLength":1.5,"teams":[{"teamId":100,"isWinningTeam":true,"players":[)" +
         player + "]}]}";
}

// Shares the two label members, without braces, so each case appends only the members it varies.
constexpr const char* kPlayer = R"("summonerName":"A","championName":"Zed")";

// Counts must be written as plain non-negative integers that fit in 32 bits: 4294967295 passes and
// 4294967296 fails. 3.0, 1e1, -0 and "3" all fail even where their value is integral.
// isLocalPlayer reads null as unset and fails on a non-boolean. A repeated listed member fails.
// The array form must have exactly six elements.
TEST(EogStatsReader, PlayerMembersFollowTheTypingRules) {
  const struct {
    std::string player;
    std::optional<EogPlayer> expected;  // none: the whole block fails
  } cases[] = {
      {std::string("{") + kPlayer + R"(,"kills":3,"deaths":0,"assists":4294967295})",
       eog_player("A", "Zed", 3, 0, 4294967295u)},
      {std::string("{") + kPlayer + R"(,"kills":3,"deaths":0,"assists":1,"isLocalPlayer":null})",
       eog_player("A", "Zed", 3, 0, 1)},
      {std::string("{") + kPlayer + R"(,"kills":3,"deaths":0,"assists":1,"isLocalPlayer":true})",
       eog_player("A", "Zed", 3, 0, 1, true)},
      {std::string("{") + kPlayer + R"(,"kills":3,"deaths":0,"assists":1,"isLocalPlayer":"true"})", {}},
      {std::string("{") + kPlayer + R"(,"kills":3.0,"deaths":0,"assists":1})", {}},
      {std::string("{") + kPlayer + R"(,"kills":-1,"deaths":0,"assists":1})", {}},
      {std::string("{") + kPlayer + R"(,"kills":-0,"deaths":0,"assists":1})", {}},
      {std::string("{") + kPlayer + R"(,"kills":"3","deaths":0,"assists":1})", {}},
      {std::string("{") + kPlayer + R"(,"kills":1e1,"deaths":0,"assists":1})", {}},
      {std::string("{") + kPlayer + R"(,"kills":4294967296,"deaths":0,"assists":1})", {}},
      {std::string("{") + kPlayer + R"(,"kills":1,"deaths":0})", {}},
      {std::string("{") + kPlayer + R"(,"kills":1,"kills":1,"deaths":0,"assists":1})", {}},
      {R"({"summonerName":null,"championName":"Zed","kills":1,"deaths":0,"assists":1})", {}},
      // Labels a player lacks read as "" (older clients give no
      // championName); a label of the wrong type still spoils the block.
      {R"({"championName":"Zed","kills":1,"deaths":0,"assists":1})", eog_player("", "Zed", 1, 0, 1)},
      {R"({"summonerName":"A","kills":1,"deaths":0,"assists":1})", eog_player("A", "", 1, 0, 1)},
      {R"({"summonerName":"A","championName":null,"kills":1,"deaths":0,"assists":1})", {}},
      {R"({"summonerName":"A","championName":122,"kills":1,"deaths":0,"assists":1})", {}},
      {R"({"summonerName":"A","championName":"Zed","championName":"Zed","kills":1,"deaths":0,"assists":1})", {}},
      // The puuid is kept when it is a non-empty text, passed over otherwise.
      {std::string("{") + kPlayer + R"(,"kills":1,"deaths":0,"assists":1,"puuid":"p-1"})",
       eog_player("A", "Zed", 1, 0, 1, {}, "p-1")},
      {std::string("{") + kPlayer + R"(,"kills":1,"deaths":0,"assists":1,"puuid":""})",
       eog_player("A", "Zed", 1, 0, 1)},
      {std::string("{") + kPlayer + R"(,"kills":1,"deaths":0,"assists":1,"puuid":7})", eog_player("A", "Zed", 1, 0, 1)},
      // Unlisted members are skipped whatever their values, even repeated.
      {std::string("{") + kPlayer + R"(,"x":{"y":[null,{}]},"x":null,"kills":1,"deaths":2,"assists":3})",
       eog_player("A", "Zed", 1, 2, 3)},
      // The array form holds every declared member in order.
      {R"(["A","Zed",1,2,3,null])", eog_player("A", "Zed", 1, 2, 3)},
      {R"(["A","Zed",1,2,3,false])", eog_player("A", "Zed", 1, 2, 3, false)},
      {R"(["A","Zed",1,2,3])", {}},
      {R"(["A","Zed",1,2,3,null,7])", {}},
      {R"("A")", {}},
  };
  // Each case is parsed on its own, and only the first player of the first team is compared.
  for (const auto& c : cases) {
    const auto block = parse_eog_stats_block(with_player(c.player));
    if (c.expected) {
      // ASSERT ends the whole test at the first case that fails unexpectedly, so later cases in
      // the table are not run.
      ASSERT_TRUE(block) << c.player << ": " << block.error();
      // at() throws on a block without that team or player, and gtest reports the exception
      // instead of reading out of range.
      EXPECT_EQ(block->teams.at(0).players.at(0), *c.expected) << c.player;
    } else {
      EXPECT_FALSE(block) << c.player;
    }
  }
}

// When both riotIdGameName and riotIdTagLine are non-empty, the name is "game#tag". Otherwise a
// non-empty summonerName is used, and failing that the game name, or "" when it is absent. Each
// count is taken from its direct member if present and from "stats" otherwise. A count missing
// from both fails. So do wrongly typed counts, a repeated count, "stats" that is not an object,
// and riotId members that are not text.
TEST(EogStatsReader, CountsAndNamesFromTheClientsOwnMembers) {
  const struct {
    std::string player;
    std::optional<EogPlayer> expected;
  } cases[] = {
      {R"({"summonerName":"","riotIdGameName":"Me","riotIdTagLine":"EUW","championName":"Zed",)"
       R"("stats":{"CHAMPIONS_KILLED":3,"NUM_DEATHS":1,"ASSISTS":7}})",
       eog_player("Me#EUW", "Zed", 3, 1, 7)},
      // No summonerName at all; an empty tag leaves the game name alone.
      {R"({"riotIdGameName":"Me","riotIdTagLine":"","championName":"Zed",)"
       R"("stats":{"CHAMPIONS_KILLED":0,"NUM_DEATHS":0,"ASSISTS":0}})",
       eog_player("Me", "Zed", 0, 0, 0)},
      // A whole Riot ID wins over any summonerName: 2026 clients write the
      // game name alone there.
      {R"({"summonerName":"anon","riotIdGameName":"anon","riotIdTagLine":"anon","championName":"Zed",)"
       R"("kills":1,"deaths":1,"assists":1})",
       eog_player("anon#anon", "Zed", 1, 1, 1)},
      {R"({"summonerName":"Old","riotIdGameName":"Me","riotIdTagLine":"EUW","championName":"Zed",)"
       R"("kills":1,"deaths":1,"assists":1})",
       eog_player("Me#EUW", "Zed", 1, 1, 1)},
      // Without a tag line a non-empty summonerName stays.
      {R"({"summonerName":"Old","riotIdGameName":"Me","riotIdTagLine":"","championName":"Zed",)"
       R"("kills":1,"deaths":1,"assists":1})",
       eog_player("Old", "Zed", 1, 1, 1)},
      {R"({"summonerName":"Old","riotIdTagLine":"EUW","championName":"Zed","kills":1,"deaths":1,"assists":1})",
       eog_player("Old", "Zed", 1, 1, 1)},
      // An empty summonerName without a Riot ID stays empty.
      {R"({"summonerName":"","championName":"Zed","kills":1,"deaths":1,"assists":1})", eog_player("", "Zed", 1, 1, 1)},
      // Direct counts win over stats; stats may fill only what is missing.
      {R"({"summonerName":"A","championName":"Zed","kills":5,)"
       R"("stats":{"CHAMPIONS_KILLED":3,"NUM_DEATHS":1,"ASSISTS":7}})",
       eog_player("A", "Zed", 5, 1, 7)},
      {R"({"summonerName":"A","championName":"Zed","stats":{"CHAMPIONS_KILLED":3.0,"NUM_DEATHS":1,"ASSISTS":7}})", {}},
      {R"({"summonerName":"A","championName":"Zed","stats":{"CHAMPIONS_KILLED":3,"NUM_DEATHS":1}})", {}},
      {R"({"summonerName":"A","championName":"Zed","stats":{"CHAMPIONS_KILLED":3,"CHAMPIONS_KILLED":3,)"
       R"("NUM_DEATHS":1,"ASSISTS":7}})",
       {}},
      {R"({"summonerName":"A","championName":"Zed","stats":[3,1,7]})", {}},
      {R"({"summonerName":"","riotIdGameName":7,"championName":"Zed","kills":1,"deaths":1,"assists":1})", {}},
      {R"({"summonerName":"","riotIdGameName":"Me","riotIdTagLine":1,"championName":"Zed","kills":1,"deaths":1,)"
       R"("assists":1})",
       {}},
  };
  // The loop is the same as in the typing test. A case with no expected player checks only that
  // the parse fails.
  for (const auto& c : cases) {
    const auto block = parse_eog_stats_block(with_player(c.player));
    if (c.expected) {
      ASSERT_TRUE(block) << c.player << ": " << block.error();
      EXPECT_EQ(block->teams.at(0).players.at(0), *c.expected) << c.player;
    } else {
      EXPECT_FALSE(block) << c.player;
    }
  }
}

// Surrounding whitespace is allowed. gameLength may be any finite number, negative included. The
// array form also nests teams as [teamId, isWinningTeam, players]. The block fails on text after
// the value, a trailing comma, bytes ahead of the opening brace, a gameId one past the largest
// 64-bit unsigned value, a gameLength beyond double range (1e400), a negative teamId, a
// non-boolean winning flag or a team without players.
TEST(EogStatsReader, BlockAndTeamRules) {
  const struct {
    const char* body;
    bool ok;
  } cases[] = {
      {R"(  {"gameId":1,"gameMode":"A","gameLength":1834,"teams":[]} )", true},
      {R"({"gameId":1,"gameMode":"A","gameLength":-2.5,"teams":[]})", true},
      {R"([1,"A",1.5,[[100,true,[]]]])", true},
      {R"({"gameId":1,"gameMode":"A","gameLength":null,"teams":[]})", false},
      {R"({"gameId":1,"gameMode":"A","gameLength":"1","teams":[]})", false},
      {R"({"gameId":1,"gameId":1,"gameMode":"A","gameLength":1,"teams":[]})", false},
      {R"({"gameId":18446744073709551616,"gameMode":"A","gameLength":1,"teams":[]})", false},
      {R"({"gameMode":"A","gameLength":1,"teams":[]})", false},
      {R"({"gameId":1,"gameMode":"A","gameLength":1,"teams":{}})", false},
      {R"({"gameId":1,"gameMode":"A","gameLength":1,"teams":[]} {})", false},
      {R"({"gameId":1,"gameMode":"A","gameLength":1,"teams":[]},)", false},
      {"\xEF\xBB\xBF{\"gameId\":1,\"gameMode\":\"A\",\"gameLength\":1,\"teams\":[]}", false},
      {R"({"gameId":1,"gameMode":"A","gameLength":1,"teams":[{"teamId":-100,"isWinningTeam":true,"players":[]}]})",
       false},
      {R"({"gameId":1,"gameMode":"A","gameLength":1,"teams":[{"teamId":100,"isWinningTeam":1,"players":[]}]})", false},
      {R"({"gameId":1,"gameMode":"A","gameLength":1,"teams":[{"teamId":100,"isWinningTeam":true}]})", false},
      {R"({"gameId":1,"gameMode":"A","gameLength":1e400,"teams":[]})", false},
      {"", false},
      {"null", false},
  };
  // Only success or failure is checked here, not the fields that were read.
  for (const auto& c : cases) EXPECT_EQ(parse_eog_stats_block(c.body).has_value(), c.ok) << c.body;
}

// The 10000 levels sit inside "x", a member the reader otherwise skips. The parse still fails, so
// skipping an unread member is also bound by the nesting limit.
TEST(EogStatsReader, RefusesNestingBeyondTheLimit) {
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  const std::string body = R"({"gameId":1,"gameMode":"A","gameLength":1,"teams":[],"x":)" + deep + "}";
  EXPECT_FALSE(parse_eog_stats_block(body));
}

// Team 4294967295 has no players and yields nothing. The other teams are walked in order, and so
// are their players. The local flags set on "a" and "c" leave no trace in the PlayerStats results.
TEST(EogStatsReader, NextEogPlayerWalksTeamsInOrder) {
  EogStatsBlock block;
  block.teams = {{0, true, {eog_player("a", "A", 1, 2, 3, true), eog_player("b", "B", 0, 0, 0)}},
                 {4294967295u, false, {}},
                 {200, false, {eog_player("c", "C", 4, 5, 6, false)}}};
  EogPlayerWalk walk(block);
  std::vector<PlayerStats> seen;
  while (auto player = walk.next_eog_player()) seen.push_back(*player);
  // Once the walk is exhausted, a further call still returns nothing rather than starting again.
  EXPECT_FALSE(walk.next_eog_player());
  // Each PlayerStats holds name, champion, team label and the three counts, and its last three
  // members are left at their defaults.
  const std::vector<PlayerStats> expected = {
      {"a", "A", "team0", {1, 2, 3}, {}, {}, {}},
      {"b", "B", "team0", {0, 0, 0}, {}, {}, {}},
      {"c", "C", "team200", {4, 5, 6}, {}, {}, {}},
  };
  EXPECT_EQ(seen, expected);
  // The one-call form must give the same list, in the same order, as stepping the walk by hand.
  EXPECT_EQ(eog_players(block), expected);

  // The id is already 4294967295. What matters here is giving that team a player, so that its
  // label shows up at index 2, after "a" and "b".
  block.teams[1].team_id = 4294967295u;
  block.teams[1].players = {eog_player("d", "D", 0, 0, 0)};
  // The largest 32-bit id is written out in full decimal, with no wrap or sign.
  EXPECT_EQ(eog_players(block).at(2).team, "team4294967295");
  // A default block has no teams, so the list is empty.
  EXPECT_TRUE(eog_players(EogStatsBlock{}).empty());
}

}  // namespace
}  // namespace fairwind
