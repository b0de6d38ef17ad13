#include "plugins/autostart.hpp"

#include "plugin_fixture.hpp"

namespace fairwind::plugin_test {
namespace {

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
  EXPECT_FALSE(desktop_exec_argument("a\nb"));
  EXPECT_FALSE(desktop_exec_argument("tab\there"));
}

class AutostartTest : public PluginShellTest {
 protected:
  fs::path entry() const {
    return home_.path() / "config" / "autostart" / (std::string(settings::identifier) + ".desktop");
  }
};

TEST_F(AutostartTest, PagesSwitchLaunchAtLoginWithAnEntryThatStartsMinimized) {
  EXPECT_EQ(remote("plugin:autostart|is_enabled"), Answer(json(false)));
  EXPECT_EQ(remote("plugin:autostart|enable"), Answer(json(nullptr)));
  EXPECT_EQ(read_text(entry()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Fairwind\n"
            "Exec=\"/opt/fairwind/bin/fairwind\" --minimized\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(remote("plugin:autostart|is_enabled"), Answer(json(true)));
  EXPECT_EQ(remote("plugin:autostart|enable"), Answer(json(nullptr)));
  EXPECT_EQ(names_in(entry().parent_path()), std::vector<std::string>{entry().filename().string()});
  EXPECT_EQ(remote("plugin:autostart|disable"), Answer(json(nullptr)));
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(remote("plugin:autostart|is_enabled"), Answer(json(false)));
  EXPECT_EQ(remote("plugin:autostart|disable"), Answer(json(nullptr)));
}

TEST_F(AutostartTest, AnEntrySwitchedOffByTheDesktopCountsAsOff) {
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
  for (const auto& c : cases) {
    HeadlessShell shell;
    shell.set_access_check([](auto...) -> Status { return {}; });
    shell.register_plugin("autostart", make_autostart_plugin(c.entry));
    auto answers = shell.page_call({"main", "main", kOwnPage, true}, "plugin:autostart|enable");
    EXPECT_EQ(answers->answers, std::vector<Answer>{error("command plugin:autostart|enable failed: " + c.error)});
  }
  EXPECT_EQ(names_in(home.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace fairwind::plugin_test
