/*
 * Handles the notification commands. "notify" and "show" check one note from the payload. "batch"
 * checks every item before any is shown, so a single bad item rejects the whole call and shows
 * nothing. Checked notes go to show, which calls Shell::notify from a task on the shell's pool and
 * answers once: null after the last note, or an error at the first failure. Every other known
 * command gets a fixed answer with no effect on the desktop.
 */
#include "plugins/notification_plugin.hpp"

#include <array>
#include <vector>

#include "plugins/plugin_args.hpp"

namespace fairwind {
namespace {

using nlohmann::json;

// A note that passed note_from; body is "" when it was absent or null.
struct Note {
  std::string title;
  std::string body;
};

// Which member of a notification is wrong; `why` is empty when it is missing.
struct NoteError {
  std::string member;
  std::string why;
};

// A notification's members: "title", a text that is not empty, and "body", an
// optional text.
std::expected<Note, NoteError> note_from(const json& value) {
  // An empty member means the value itself is wrong, which a batch reports as "item 3: expected an
  // object".
  if (!value.is_object()) return std::unexpected(NoteError{"", "expected an object"});
  const auto title = value.find("title");
  // A null title counts as missing, not as a wrong type.
  if (title == value.end() || title->is_null()) return std::unexpected(NoteError{"title", ""});
  if (!title->is_string() || title->get_ref<const std::string&>().empty())
    return std::unexpected(NoteError{"title", "a notification needs a title text"});
  const auto body = value.find("body");
  if (body != value.end() && !body->is_null() && !body->is_string())
    return std::unexpected(NoteError{"body", "expected a text"});
  // An absent or null body becomes an empty text.
  return Note{title->get<std::string>(), body == value.end() || body->is_null() ? "" : body->get<std::string>()};
}

// Showing a notification talks to the desktop's notification service, which
// may be slow: it runs on the task pool, never on the main thread.
void show(Shell& shell, Invocation invocation, std::vector<Note> notes) {
  // The task holds `shell` by reference, so the shell must outlive it; the invocation and notes
  // are moved in. After a failure the later notes are not shown, and the ones before it stay
  // shown.
  shell.spawn([&shell, invocation, notes = std::move(notes)] {
    for (const auto& note : notes) {
      if (auto shown = shell.notify(note.title, note.body); !shown)
        return invocation.reject("command " + invocation.name + " failed: " + shown.error());
    }
    invocation.resolve(nullptr);
  });
}

// These three lists are answered without touching the desktop; a name in none of them and not
// handled above is unknown.
constexpr std::array<std::string_view, 6> kAnswerNothing{"cancel",        "create_channel",        "delete_channel",
                                                         "remove_active", "register_action_types", "register_listener"};
constexpr std::array<std::string_view, 3> kAnswerEmptyList{"get_active", "get_pending", "list_channels"};
constexpr std::array<std::string_view, 3> kAnswerGranted{"check_permissions", "permission_state", "request_permission"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view command) {
  // A linear scan; the lists hold three to six names.
  for (auto name : names)
    if (name == command) return true;
  return false;
}

}  // namespace

PluginHandler make_notification_plugin() {
  return [](Shell& shell, const PageCaller&, std::string_view command, Invocation invocation) {
    const std::string& key = invocation.name;
    if (command == "notify" || command == "show") {
      // A payload that is not an object is checked as an empty one, so it is rejected as missing
      // "title".
      auto note = note_from(invocation.payload.is_object() ? invocation.payload : json::object());
      if (!note) {
        const auto& [member, why] = note.error();
        // An empty `why` means the member is absent, which gets the missing-argument text;
        // otherwise the reason is given.
        return invocation.reject(why.empty() ? missing_argument_error(key, member) : argument_error(key, member, why));
      }
      return show(shell, std::move(invocation), {std::move(*note)});
    }
    if (command == "batch") {
      const json& payload = invocation.payload;
      if (!payload.is_object() || !payload.contains("notifications"))
        return invocation.reject(missing_argument_error(key, "notifications"));
      const json& list = payload["notifications"];
      if (!list.is_array()) return invocation.reject(argument_error(key, "notifications", "expected a list"));
      std::vector<Note> notes;
      for (std::size_t i = 0; i < list.size(); ++i) {
        auto note = note_from(list[i]);
        if (!note) {
          const auto& [member, why] = note.error();
          // Example: a missing title in item 1 gives "item 1 \"title\": missing"; an item 0 that
          // is not an object gives "item 0: expected an object".
          const std::string where = "item " + std::to_string(i) + (member.empty() ? "" : " \"" + member + "\"");
          return invocation.reject(
              argument_error(key, "notifications", where + ": " + (why.empty() ? "missing" : why)));
        }
        notes.push_back(std::move(*note));
      }
      // An empty list reaches show with no notes, which calls notify for none and answers null.
      return show(shell, std::move(invocation), std::move(notes));
    }
    // This one answers a boolean, while the three commands in kAnswerGranted answer the text
    // "granted".
    if (command == "is_permission_granted") return invocation.resolve(true);
    if (among(kAnswerGranted, command)) return invocation.resolve("granted");
    if (among(kAnswerEmptyList, command)) return invocation.resolve(json::array());
    if (among(kAnswerNothing, command)) return invocation.resolve(nullptr);
    invocation.reject(plugin_args::unknown_command(key));
  };
}

}  // namespace fairwind
