/*
 * Registers the League client commands and their JSON helpers. Status, phase and summoner name are
 * copied out of the shared app state, and setting or clearing the active scrim writes that state.
 * The current summoner and the friends list each open their own connector from the command
 * environment and ask the client directly. Friends are turned into LcuFriend values with defaults
 * and filtered before they are serialized.
 */
#include "commands/lcu_commands.hpp"

#include "backend/backend_origin.hpp"
#include "json/object_writer.hpp"
#include "lcu/connector.hpp"
#include "results/saved_results.hpp"

namespace fairwind {
namespace {

// Points at the member only when it exists and is a string, so a number or null under the key
// counts as missing.
const nlohmann::json* text_member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? &*it : nullptr;
}

std::string text_or(const nlohmann::json* text, std::string fallback) {
  return text != nullptr ? text->get<std::string>() : std::move(fallback);
}

// Only an unsigned JSON number counts. A negative number, a string id or a missing key gives no
// id, and the friend is still kept.
std::optional<std::uint64_t> summoner_id_of(const nlohmann::json& object) {
  const auto it = object.find("summonerId");
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::string serialize_friend(const LcuFriend& f) {
  return json::ObjectWriter()
      .text("gameName", f.game_name)
      .text("tagLine", f.tag_line)
      .text("availability", f.availability)
      .optional_integer("summonerId", f.summoner_id)
      .finish();
}

CommandAnswer get_lcu_status(const SharedState& shared) {
  const LcuStatus status = shared.read([](const AppState& state) { return lcu_status_of(state); });
  std::string out;
  serialize_lcu_status(status, out);
  return JsonText(std::move(out));
}

CommandAnswer get_gameflow_phase(const SharedState& shared) {
  const GameflowPhase phase = shared.read([](const AppState& state) { return state.phase; });
  std::string out;
  serialize_gameflow_phase(phase, out);
  return JsonText(std::move(out));
}

CommandAnswer get_summoner_name(const SharedState& shared) {
  auto name = shared.read([](const AppState& state) { return state.summoner_name; });
  if (!name) return nullptr;
  return std::move(*name);
}

CommandAnswer get_lcu_current_summoner(const CommandEnv& env) {
  const auto connector = connect_to_client(env);
  // With no client or no summoner this command answers null, while lcu_get_friends reports a
  // missing client as an error.
  if (!connector) return nullptr;
  auto summoner = get_current_summoner(*connector);
  if (!summoner) return nullptr;
  return JsonText(serialize_current_summoner_info({std::move(summoner->name), std::move(summoner->tag_line)}));
}

CommandAnswer lcu_get_friends(const CommandEnv& env) {
  const auto connector = connect_to_client(env);
  if (!connector) return std::unexpected(std::string(kStartTheClient));
  auto values = get_friends(*connector);
  if (!values) return std::unexpected(values.error());
  std::vector<LcuFriend> friends;
  for (const auto& value : *values) {
    auto f = friend_from_value(value);
    // Friends whose game name is missing, empty or not a text are dropped. A list element that is
    // not an object yields an empty friend, so it is dropped here too.
    if (!f.game_name.empty()) friends.push_back(std::move(f));
  }
  return JsonText(serialize_friends(friends));
}

}  // namespace

LcuStatus lcu_status_of(const AppState& state) {
  // Connected is true when the phase is not None or credentials are stored, and the last field is
  // whether match data is stored.
  return {state.phase != GameflowPhase::None || state.lcu_credentials.has_value(), state.phase, state.summoner_name,
          state.match_data.has_value()};
}

std::expected<SetActiveScrimRequest, std::string> ArgReader<SetActiveScrimRequest>::read(const nlohmann::json& value) {
  RecordReader reader(value);
  SetActiveScrimRequest req;
  req.scrim_id = reader.required<std::string>("scrimId");
  req.auth_token = Secret(reader.required<std::string>("authToken"));
  req.backend_url = reader.required<std::string>("backendUrl");
  // with_usable_id vets the scrim id on the result that reader.finish builds, and
  // with_trusted_backend then vets the back-end URL.
  return with_trusted_backend(
      with_usable_id(reader.finish(std::move(req)), "scrimId", &SetActiveScrimRequest::scrim_id));
}

std::string serialize_current_summoner_info(const CurrentSummonerInfo& info) {
  return json::ObjectWriter().text("game_name", info.game_name).text("tag_line", info.tag_line).finish();
}

LcuFriend friend_from_value(const nlohmann::json& value) {
  if (!value.is_object()) return {};
  const nlohmann::json* tag = text_member(value, "tagLine");
  // For example {"gameName":"A","gameTag":"EUW"} gives tag EUW; when both members are texts,
  // tagLine wins.
  if (tag == nullptr) tag = text_member(value, "gameTag");
  return {text_or(text_member(value, "gameName"), ""), text_or(tag, ""),
          text_or(text_member(value, "availability"), "offline"), summoner_id_of(value)};
}

std::string serialize_friends(const std::vector<LcuFriend>& friends) {
  return json::list_text(friends, serialize_friend);
}

std::vector<CommandSpec> lcu_commands(std::shared_ptr<const CommandEnv> env) {
  return {
      {"get_lcu_status", Runs::Task, with_state(get_lcu_status)},
      {"get_gameflow_phase", Runs::Task, with_state(get_gameflow_phase)},
      {"get_summoner_name", Runs::Task, with_state(get_summoner_name)},
      {"set_active_scrim", Runs::Task,
       with_arg_and_state<SetActiveScrimRequest>(
           "req",
           [](SetActiveScrimRequest req, SharedState& shared) -> CommandAnswer {
             shared.write([&](AppState& state) {
               // The token is registered under the scrim's key before req's members are moved into
               // the stored scrim; reversing these would pass moved-from strings.
               learn_backend_token(state, scrim_token_key(req.scrim_id), req.auth_token);
               state.active_scrim =
                   ActiveScrim{std::move(req.scrim_id), std::move(req.auth_token), std::move(req.backend_url)};
             });
             return nullptr;
           })},
      {"clear_active_scrim", Runs::Task, with_state([](SharedState& shared) -> CommandAnswer {
         shared.write([](AppState& state) { state.active_scrim.reset(); });
         return nullptr;
       })},
      {"get_lcu_current_summoner", Runs::Task, [env](CommandCall&) { return get_lcu_current_summoner(*env); }},
      {"lcu_get_friends", Runs::Task, [env](CommandCall&) { return lcu_get_friends(*env); }},
  };
}

}  // namespace fairwind
