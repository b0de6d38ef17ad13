/*
 * Tests the autostart plug-in and the desktop entry it writes. It covers how a program path and
 * its arguments are quoted for the Exec line, and that a page can enable, check and disable launch
 * at login. It also covers that Hidden or X-GNOME-Autostart-enabled in the main group switch an
 * entry off. The real desktop tools must accept and launch an entry for programs under awkward
 * paths. Missing inputs must be reported without any file being written.
 */
#include "plugins/autostart.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <utility>

#include "plugin_fixture.hpp"

namespace fairwind::plugin_test {
namespace {

// A path is quoted when always_quote is set, and a single quote forces quotes anyway. Inside
// quotes, a double quote, dollar, backtick or backslash gets a backslash, and that backslash is
// doubled again by the entry's string escaping. A percent is doubled whether quoted or not. An
// empty argument becomes two quotes.
TEST(DesktopExecArgumentTest, QuotedAndEscapedByTheEntryRules) {
  const struct {
    std::string argument;
    bool always_quote;
    std::string written;
  } cases[] = {
      {"/opt/fairwind/bin/fairwind", true, R"("/opt/fairwind/bin/fairwind")"},
      {"--minimized", false, "--minimized"},
      {"/home/a b/fairwind", true, R"("/home/a b/fairwind")"},
      {"it's", false, R"("it's")"},
      {R"(/p/"q")", true, R"("/p/\\"q\\"")"},
      {"/p/$HOME/`x`", true, R"("/p/\\$HOME/\\`x\\`")"},
      {R"(/p/back\slash)", true, R"("/p/back\\\\slash")"},
      {"100%", false, "100%%"},
      {"", false, R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.argument, c.always_quote), c.written) << c.argument;
  // Newlines and tabs have no written form in an Exec line, so the call gives no text at all
  // rather than an escaped one.
  EXPECT_FALSE(desktop_exec_argument("a\nb"));
  EXPECT_FALSE(desktop_exec_argument("tab\there"));
}

class AutostartTest : public PluginShellTest {
 protected:
  // The file the plug-in writes: config/autostart/<identifier>.desktop under the fixture's private
  // home.
  fs::path entry() const {
    return home_.path() / "config" / "autostart" / (std::string(settings::identifier) + ".desktop");
  }
};

TEST_F(AutostartTest, PagesSwitchLaunchAtLoginWithAnEntryThatStartsMinimized) {
  EXPECT_EQ(remote("plugin:autostart|is_enabled"), Answer(json(false)));
  EXPECT_EQ(remote("plugin:autostart|enable"), Answer(json(nullptr)));
  // The Exec line quotes the fixture's executable path and appends --minimized bare, so the
  // program starts minimized at login.
  EXPECT_EQ(read_text(entry()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Fairwind\n"
            "Exec=\"/opt/fairwind/bin/fairwind\" --minimized\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(remote("plugin:autostart|is_enabled"), Answer(json(true)));
  // A second enable still answers null and leaves exactly one file in the autostart folder.
  EXPECT_EQ(remote("plugin:autostart|enable"), Answer(json(nullptr)));
  EXPECT_EQ(names_in(entry().parent_path()), std::vector<std::string>{entry().filename().string()});
  EXPECT_EQ(remote("plugin:autostart|disable"), Answer(json(nullptr)));
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(remote("plugin:autostart|is_enabled"), Answer(json(false)));
  // Disabling when the entry is already gone answers null, not an error.
  EXPECT_EQ(remote("plugin:autostart|disable"), Answer(json(nullptr)));
}

TEST_F(AutostartTest, AnEntrySwitchedOffByTheDesktopCountsAsOff) {
  // Hidden=true, even with spaces around '=' and a CRLF ending, counts as off, as does
  // X-GNOME-Autostart-enabled=false. Keys under a later group such as a Desktop Action do not
  // count.
  const struct {
    std::string text;
    bool enabled;
  } cases[] = {
      {"[Desktop Entry]\nExec=x\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\nHidden = true\r\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=x\n[Desktop Action other]\nHidden=true\n", true},
  };
  for (const auto& c : cases) {
    write_text(entry(), c.text);
    EXPECT_EQ(remote("plugin:autostart|is_enabled"), Answer(json(c.enabled))) << c.text;
  }
}

// Runs a program of the system (found on $PATH) and answers its exit status
// with what it wrote on either stream; -1 when it could not run.
std::pair<int, std::string> run_tool(std::vector<std::string> argv) {
  int out[2];
  // O_CLOEXEC keeps the pipe out of other children; dup2 in the file actions gives the spawned
  // program plain copies as its stdout and stderr.
  if (::pipe2(out, O_CLOEXEC) != 0) return {-1, "no pipe"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp searches $PATH for args[0]; the char pointers point into argv, which outlives the
  // call.
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string said;
  char buffer[4096];
  // The pipe is drained before waitpid, so a child that writes more than the pipe holds cannot
  // block forever.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  // A failed spawn is reported only after both pipe ends are closed, so no descriptor is left
  // open.
  if (spawned != 0) return {-1, "cannot run " + argv[0]};
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal answers -1, the same as one that could not be started.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

bool tool_present(const std::string& name) {
  // Only these two folders are searched, while run_tool itself looks the tool up on $PATH.
  for (const char* folder : {"/usr/bin/", "/bin/"})
    if (::access((folder + name).c_str(), X_OK) == 0) return true;
  return false;
}

// A player's copy of the program may lie anywhere: its entry is one the
// desktop's validator takes, and GLib, through which desktops start their
// autostart entries, loads it and starts the program with its path and
// arguments as they are. A "%" in the path once left an entry GLib would not
// load, so the program never started at login, silently.
TEST(AutostartEntryTest, AnEntryStartsTheProgramWhereverItLies) {
  // Skipped rather than failed where either tool is not installed.
  if (!tool_present("gio") || !tool_present("desktop-file-validate"))
    GTEST_SKIP() << "gio and desktop-file-validate are needed (scripts/install-deps.sh)";
  // Folder and file names with spaces, percent signs and field-code look-alikes, shell quoting and
  // metacharacters, and non-Latin letters.
  const std::vector<std::string> places = {
      "plain/fairwind",
      "with space/fair wind",
      "100% sure/fairwind",
      "%u %f %%/fair%20wind%",
      R"(it's "quoted"/fairwind)",
      "$HOME and `id`/fairwind",
      R"(back\slash\\double/fair\wind)",
      "semi;colon|pipe&and<>~*?#()=/fairwind",
      "Игры/fairwind",
      R"(a b%c"d$e\f'g`h/x%%y)",
  };
  TempFolder home;
  for (std::size_t i = 0; i < places.size(); ++i) {
    SCOPED_TRACE(places[i]);
    const fs::path program = home.path() / "programs" / places[i];
    const fs::path said = home.path() / ("argv-" + std::to_string(i));
    // Writes the words it was started with, one a line ($0 is the path it
    // was started by).
    write_text(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + said.string() + ".part' && mv '" +
                            said.string() + ".part' '" + said.string() + "'\n");
    // owner_all makes the script executable through its shebang. The script writes to a .part file
    // and renames it, so the poll below never reads half a file.
    fs::permissions(program, fs::perms::owner_all);

    // Each case gets its own id, so every case checks its own entry file.
    const AutostartEntry entry(home.path() / "config", "gg.test.entry" + std::to_string(i), program, {"--minimized"});
    ASSERT_TRUE(entry.enable().has_value());
    const std::string file = entry.file()->string();
    // The validator must exit 0 and print nothing, not even warnings.
    EXPECT_EQ(run_tool({"desktop-file-validate", file}), std::pair(0, std::string()));
    // gio launch starts the entry the way GLib-based desktops do at login. On failure, the tool's
    // output and the entry text are shown.
    const auto [status, output] = run_tool({"gio", "launch", file});
    ASSERT_EQ(status, 0) << output << read_text(file);

    // gio may return before the script has run, so the output file is polled for up to ten
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(said) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // $0 must be exactly the program path and the only argument --minimized, so no quoting or %
    // expansion leaked into the words.
    EXPECT_EQ(read_text(said), program.string() + "\n--minimized\n") << read_text(file);
  }
}

TEST(AutostartEntryTest, MissingFoldersOrProgramFileAreNamed) {
  TempFolder home;
  const struct {
    AutostartEntry entry;
    std::string error;
  } cases[] = {
      {AutostartEntry(std::nullopt, "id", "/bin/x", {}), "the user's configuration folder is not known"},
      {AutostartEntry(home.path(), "id", std::nullopt, {}), "the program's own file is not known"},
      {AutostartEntry(home.path(), "id", "/opt/new\nline", {}),
       "an autostart entry cannot start a program whose path or arguments hold control characters"},
  };
  // A fresh shell for each case, with the access check letting every call through, so only the
  // plug-in's own checks answer.
  for (const auto& c : cases) {
    HeadlessShell shell;
    shell.set_access_check([](auto...) -> Status { return {}; });
    shell.register_plugin("autostart", make_autostart_plugin(c.entry));
    auto answers = shell.page_call({"main", "main", kOwnPage, true}, "plugin:autostart|enable");
    EXPECT_EQ(answers->answers, std::vector<Answer>{error("command plugin:autostart|enable failed: " + c.error)});
  }
  // Checked after all cases: no case may have created any file or folder under the home.
  EXPECT_EQ(names_in(home.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace fairwind::plugin_test
