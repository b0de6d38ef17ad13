// The watcher's InProgress turn, about once a second during a match, on a
// body of the game's real shape and size late in a long match: the
// path the watcher runs (the strict, depth-bounded reader, the kept records
// and what the turn's steps compute from them, on the in-game and on the
// loading-screen branch) beside a bare nlohmann parse of the same body.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "json/strict_reader.hpp"
#include "json/writer.hpp"
#include "lcu/live_data.hpp"
#include "overlay/resolver.hpp"
#include "watcher/live_game.hpp"

namespace {

using nlohmann::json;

// An object of 31 numeric stats at 12.5 each; resourceType is then replaced by a string, because
// the loop sets every key to a number.
json stats_block() {
  json stats = json::object();
  for (const char* key : {"abilityHaste",
                          "abilityPower",
                          "armor",
                          "armorPenetrationFlat",
                          "armorPenetrationPercent",
                          "attackDamage",
                          "attackRange",
                          "attackSpeed",
                          "bonusArmorPenetrationPercent",
                          "bonusMagicPenetrationPercent",
                          "critChance",
                          "critDamage",
                          "currentHealth",
                          "healShieldPower",
                          "healthRegenRate",
                          "lifeSteal",
                          "magicLethality",
                          "magicPenetrationFlat",
                          "magicPenetrationPercent",
                          "magicResist",
                          "maxHealth",
                          "moveSpeed",
                          "omnivamp",
                          "physicalLethality",
                          "physicalVamp",
                          "resourceMax",
                          "resourceRegenRate",
                          "resourceType",
                          "resourceValue",
                          "spellVamp",
                          "tenacity"})
    stats[key] = 12.5;
  stats["resourceType"] = "MANA";
  return stats;
}

// The three-part rune summary; each of the ten players gets it as runes, and the active player's
// fullRunes starts from it.
json runes_block() {
  return {{"keystone",
           {{"displayName", "Electrocute"},
            {"id", 8112},
            {"rawDescription", "perk_tooltip_Electrocute"},
            {"rawDisplayName", "perk_displayname_Electrocute"}}},
          {"primaryRuneTree",
           {{"displayName", "Domination"},
            {"id", 8100},
            {"rawDescription", "perkstyle_tooltip_7200"},
            {"rawDisplayName", "perkstyle_displayname_7200"}}},
          {"secondaryRuneTree",
           {{"displayName", "Sorcery"},
            {"id", 8200},
            {"rawDescription", "perkstyle_tooltip_7202"},
            {"rawDisplayName", "perkstyle_displayname_7202"}}}};
}

// The answer of "/liveclientdata/allgamedata" late in a match: the active
// player with abilities, stats and runes, ten players with items, runes and
// spells, the game data and an event log of `events` entries.
std::string real_shaped_body(int events) {
  json abilities = json::object();
  // Five ability slots with identical content; only the shape and size of the body matter here.
  for (const char* slot : {"E", "Passive", "Q", "R", "W"})
    abilities[slot] = {{"abilityLevel", 3},
                       {"displayName", "Ability"},
                       {"id", "AhriSpell"},
                       {"rawDescription", "GeneratedTip_Spell_AhriSpell_Description"},
                       {"rawDisplayName", "GeneratedTip_Spell_AhriSpell_DisplayName"}};
  json full_runes = runes_block();
  full_runes["generalRunes"] = json::array();
  // Six general runes with ids 8126 to 8131, then a single stat rune.
  for (int i = 0; i < 6; ++i)
    full_runes["generalRunes"].push_back({{"displayName", "Rune"},
                                          {"id", 8126 + i},
                                          {"rawDescription", "perk_tooltip_Rune"},
                                          {"rawDisplayName", "perk_displayname_Rune"}});
  full_runes["statRunes"] = json::array({{{"id", 5008}, {"rawDescription", "perk_tooltip_StatModAdaptive"}}});

  json players = json::array();
  // Ten players with six items each, in slots 0 to 5 with itemID 3000 to 3005; players 0 to 4 are
  // on ORDER and 5 to 9 on CHAOS.
  for (int i = 0; i < 10; ++i) {
    json items = json::array();
    for (int slot = 0; slot < 6; ++slot)
      items.push_back({{"canUse", false},
                       {"consumable", false},
                       {"count", 1},
                       {"displayName", "Item"},
                       {"itemID", 3000 + slot},
                       {"price", 1100},
                       {"rawDescription", "GeneratedTip_Item_3000_Description"},
                       {"rawDisplayName", "Item_3000_Name"},
                       {"slot", slot}});
    players.push_back(
        {{"championName", "Ahri"},
         {"isBot", false},
         {"isDead", false},
         {"items", items},
         {"level", 14},
         {"position", "MIDDLE"},
         {"rawChampionName", "game_character_displayname_Ahri"},
         {"respawnTimer", 0.0},
         {"riotId", "Player" + std::to_string(i) + "#EUW"},
         {"riotIdGameName", "Player" + std::to_string(i)},
         {"riotIdTagLine", "EUW"},
         {"runes", runes_block()},
         {"scores", {{"assists", 7}, {"creepScore", 150}, {"deaths", 3}, {"kills", 5}, {"wardScore", 21.5}}},
         {"screenPositionBottom", "9223372036854775807"},
         {"screenPositionCenter", "9223372036854775807"},
         {"skinID", 0},
         {"summonerName", "Player" + std::to_string(i) + "#EUW"},
         {"summonerSpells",
          {{"summonerSpellOne", {{"displayName", "Flash"}, {"rawDescription", "GeneratedTip_SummonerSpell_Flash"}}},
           {"summonerSpellTwo", {{"displayName", "Ignite"}, {"rawDescription", "GeneratedTip_SummonerSpell_Dot"}}}}},
         {"team", i < 5 ? "ORDER" : "CHAOS"}});
  }
  // The log opens with GameStart as entry 0, and the loop adds events - 1 more, so it holds
  // exactly `events` entries; with 250, the last has EventID 249 at 622.5 s.
  json list = json::array({{{"EventID", 0}, {"EventName", "GameStart"}, {"EventTime", 0.05}}});
  // EventName cycles through kinds by i % 6: i = 1 is TurretKilled and also gets the TurretKilled
  // field, and i = 2 is DragonKill and gets DragonType. The killer is Player(i % 10) and the
  // victim Player((i + 5) % 10), so the two always differ.
  const char* kinds[] = {"ChampionKill", "TurretKilled", "DragonKill", "HordeKill", "Multikill", "BaronKill"};
  for (int i = 1; i < events; ++i) {
    json event = {{"EventID", i},
                  {"EventName", kinds[i % 6]},
                  {"EventTime", i * 2.5},
                  {"KillerName", "Player" + std::to_string(i % 10) + "#EUW"},
                  {"VictimName", "Player" + std::to_string((i + 5) % 10) + "#EUW"},
                  {"Assisters", json::array({"Player1#EUW", "Player2#EUW"})}};
    if (i % 6 == 2) event["DragonType"] = "Fire";
    if (i % 6 == 1) event["TurretKilled"] = "Turret_T2_C_05_A";
    list.push_back(std::move(event));
  }
  // dump() without an indent writes compact text, and nlohmann's default object type keeps its
  // keys sorted, so the text always has the same key order.
  return json{{"activePlayer",
               {{"abilities", abilities},
                {"championStats", stats_block()},
                {"currentGold", 1234.5},
                {"fullRunes", full_runes},
                {"level", 14},
                {"riotId", "Player0#EUW"},
                {"riotIdGameName", "Player0"},
                {"riotIdTagLine", "EUW"},
                {"summonerName", "Player0#EUW"},
                {"teamRelativeColors", true}}},
              {"allPlayers", players},
              {"events", {{"Events", list}}},
              {"gameData",
               {{"gameMode", "CLASSIC"},
                {"gameTime", 1834.25},
                {"mapName", "Map11"},
                {"mapNumber", 11},
                {"mapTerrain", "Default"}}}}
      .dump();
}

// A long match's event log: real games end with one to three hundred entries
// (kills, structures, monsters); the answer is then about 75 KB.
constexpr int kLateGameEvents = 250;

const std::string& body() {
  // Built once on first use and shared by every benchmark in the file, so each one reads the same
  // text.
  static const std::string text = real_shaped_body(kLateGameEvents);
  return text;
}

// The baseline: a plain DOM parse of the same text, with none of the strict reader's bounds and no
// conversion to records.
void BM_LiveRead_Baseline_BareNlohmannParse(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = json::parse(body());
    benchmark::DoNotOptimize(parsed);
  }
  // Throughput counts the whole body once per iteration, and body_bytes reports the body's size
  // beside the times.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
  state.counters["body_bytes"] = static_cast<double>(body().size());
}
BENCHMARK(BM_LiveRead_Baseline_BareNlohmannParse)->Unit(benchmark::kMicrosecond);

// What get_live_game_data does with the answer's body.
void BM_LiveRead_WatcherPath(benchmark::State& state) {
  for (auto _ : state) {
    // The body must be one the strict reader accepts, since its result is dereferenced; the
    // converted data is kept only as a DoNotOptimize value.
    auto tree = fairwind::read_json_strict(body());
    auto data = fairwind::live_game_data_from_json(*tree);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
}
BENCHMARK(BM_LiveRead_WatcherPath)->Unit(benchmark::kMicrosecond);

// The live game step's own work: the players, the page's payload as text, the
// objectives from the event log, the report's body.
void live_game_work(const fairwind::LiveGameData& live) {
  // own stays empty when the body has no active player; that same value then goes to the player
  // stats, the page's update and the report.
  std::optional<std::string> own;
  if (live.active_player) own = live.active_player->summoner_name;
  const auto players = fairwind::live_player_stats(live, own);
  // The update is turned into text, as a page receives it, so the cost of writing the JSON is part
  // of the time.
  auto update = fairwind::json::to_text(fairwind::live_game_update(live, own, players));
  // The objective counts come from the event log and the player list, and they feed only the
  // report body.
  auto report = fairwind::live_data_report_body(live, own, players,
                                                fairwind::count_team_objectives(live.events, live.all_players));
  benchmark::DoNotOptimize(update);
  benchmark::DoNotOptimize(report);
}

// The in-game branch: the read, the conversion and the step's work, as one watcher turn.
void BM_LiveTurn_InGame(benchmark::State& state) {
  for (auto _ : state) {
    // Each iteration repeats the read and the conversion, because the watcher gets a fresh body on
    // every turn.
    auto tree = fairwind::read_json_strict(body());
    auto live = fairwind::live_game_data_from_json(*tree);
    live_game_work(*live);
  }
}
BENCHMARK(BM_LiveTurn_InGame)->Unit(benchmark::kMicrosecond);

// Before the clock reaches 1 s the loading-screen step reads the same data
// first: the overlay's entries from the players.
void BM_LiveTurn_LoadingScreen(benchmark::State& state) {
  for (auto _ : state) {
    auto tree = fairwind::read_json_strict(body());
    // The converted data is held in a std::optional before both steps read it.
    const std::optional<fairwind::LiveGameData> live = *fairwind::live_game_data_from_json(*tree);
    std::vector<fairwind::OverlayEntry> entries;
    // One overlay entry per player, made of its summoner name and team; build_overlay_players gets
    // an empty second argument.
    for (const auto& player : live->all_players) entries.push_back({player.summoner_name, player.team});
    auto shown = fairwind::build_overlay_players(entries, {});
    benchmark::DoNotOptimize(shown);
    // The in-game step follows, so this time is the overlay work on top of the whole in-game turn.
    live_game_work(*live);
  }
}
BENCHMARK(BM_LiveTurn_LoadingScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
