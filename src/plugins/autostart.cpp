/*
 * Builds and manages a desktop autostart entry that starts the program at login. The Exec line is
 * put together word by word through desktop_exec_argument, which applies the entry format's
 * quoting, %-doubling and string escaping. enable writes the whole entry in one step, disable
 * removes it, and is_enabled reads it back while honouring the keys desktops use to switch an
 * entry off. make_autostart_plugin offers these three actions as page commands.
 */
#include "plugins/autostart.hpp"

#include "plugins/files.hpp"
#include "plugins/plugin_args.hpp"

namespace fairwind {
namespace {

// Any of these characters in a word forces double quotes around it; inside the quotes only the
// four characters of kEscapedInQuotes take a backslash.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

// Desktops that start entries through GLib take an entry only when the first
// word of its Exec names a program that exists, and they read that word
// before "%%" becomes "%" again: the program's own path cannot come first
// when it holds a "%". The shell comes first then, and runs the program
// with its arguments as they stand.
constexpr std::string_view kShell = "/bin/sh";
constexpr std::string_view kRunFirstArgument = R"(exec "$0" "$@")";

// Strips spaces and tabs at both ends and a trailing carriage return, so lines from a file with
// CRLF endings still compare equal.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::expected<std::string, std::string> desktop_exec_argument(std::string_view argument, bool always_quote) {
  // Any byte below 0x20, or DEL, rejects the whole word.
  for (const char c : argument)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return std::unexpected(
          "an autostart entry cannot start a program whose path or arguments hold control "
          "characters");
  // '/opt/my app' holds a space and is written inside double quotes; '-c' holds no reserved
  // character and stays bare; an empty word becomes a pair of quotes so it still counts as a word.
  const bool quote = always_quote || argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  std::string quoted;
  if (quote) quoted += '"';
  for (const char c : argument) {
    if (quote && kEscapedInQuotes.find(c) != std::string_view::npos) quoted += '\\';
    quoted += c;
    // A '%' is doubled whether or not the word is quoted, so '50%' becomes '50%%' and never forms
    // a field code.
    if (c == '%') quoted += '%';
  }
  if (quote) quoted += '"';
  // The Exec value is a string value too, whose own escape for "\" applies
  // on top of the quoting rule.
  std::string value;
  // Doubling every backslash after quoting turns a"b first into "a\"b" and then into "a\\"b".
  for (const char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

AutostartEntry::AutostartEntry(std::optional<std::filesystem::path> config_home, std::string identifier,
                               std::optional<std::filesystem::path> executable, std::vector<std::string> arguments)
    : config_home_(std::move(config_home)),
      identifier_(std::move(identifier)),
      executable_(std::move(executable)),
      arguments_(std::move(arguments)) {}

std::optional<std::filesystem::path> AutostartEntry::file() const {
  if (!config_home_) return std::nullopt;
  // A config home of ~/.config and the identifier 'fairwind' give
  // ~/.config/autostart/fairwind.desktop.
  return *config_home_ / "autostart" / (identifier_ + ".desktop");
}

std::expected<std::string, std::string> AutostartEntry::content() const {
  if (!executable_) return std::unexpected("the program's own file is not known");
  const std::string program = executable_->string();
  std::vector<std::string> words;
  // A path holding '%' goes in as $0 of /bin/sh -c 'exec "$0" "$@"', which makes the program the
  // fourth word and the shell the first.
  if (program.find('%') != std::string::npos) words = {std::string(kShell), "-c", std::string(kRunFirstArgument)};
  const std::size_t program_word = words.size();
  words.push_back(program);
  words.insert(words.end(), arguments_.begin(), arguments_.end());
  std::string line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Only the program word is always quoted, and one failing word aborts the whole line.
    auto quoted = desktop_exec_argument(words[i], i == program_word);
    if (!quoted) return std::unexpected(quoted.error());
    line += (i == 0 ? "" : " ") + *quoted;
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Fairwind\n"
         "Exec=" +
         line +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Status AutostartEntry::enable() const {
  const auto path = file();
  if (!path) return std::unexpected("the user's configuration folder is not known");
  auto text = content();
  if (!text) return std::unexpected(text.error());
  // Nothing is written unless the content was built, so a content() failure leaves any existing
  // entry as it was.
  return plugin_files::write_atomically(*path, *text);
}

Status AutostartEntry::disable() const {
  const auto path = file();
  if (!path) return std::unexpected("the user's configuration folder is not known");
  return plugin_files::remove(*path);
}

std::expected<bool, std::string> AutostartEntry::is_enabled() const {
  const auto path = file();
  if (!path) return std::unexpected("the user's configuration folder is not known");
  auto bytes = plugin_files::read(*path);
  if (!bytes) return std::unexpected(bytes.error().text);
  // A missing file reads as disabled, not as an error.
  if (!*bytes) return false;
  // The desktop's start-up settings switch an entry off without removing it.
  std::string_view rest = **bytes;
  bool in_entry = false;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // Keys count only inside the [Desktop Entry] group; keys before any group header or in another
    // group are skipped.
    if (line.starts_with('[')) {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    const auto equals = line.find('=');
    if (!in_entry || equals == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, equals));
    const std::string_view value = trim(line.substr(equals + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

PluginHandler make_autostart_plugin(AutostartEntry entry) {
  // Kept in a shared_ptr so that every copy of the returned handler uses the same entry.
  auto shared = std::make_shared<const AutostartEntry>(std::move(entry));
  return [shared](Shell&, const PageCaller&, std::string_view command, Invocation invocation) {
    const std::string& key = invocation.name;
    const auto failed = [&](const std::string& why) { invocation.reject("command " + key + " failed: " + why); };
    if (command == "enable" || command == "disable") {
      const Status done = command == "enable" ? shared->enable() : shared->disable();
      if (!done) return failed(done.error());
      // enable and disable resolve with null and is_enabled with the boolean; each failure rejects
      // as "command <name> failed: <reason>".
      return invocation.resolve(nullptr);
    }
    if (command == "is_enabled") {
      auto enabled = shared->is_enabled();
      if (!enabled) return failed(enabled.error());
      return invocation.resolve(*enabled);
    }
    invocation.reject(plugin_args::unknown_command(key));
  };
}

}  // namespace fairwind
