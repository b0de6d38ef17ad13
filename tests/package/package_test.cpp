// The Debian package that cpack makes of this build (the "package.build" test
// runs before these): its fields agree with the compiled-in configuration, it
// installs what a desktop needs, Debian's tools accept it, and the program
// unpacked from it opens its main window on the build's loopback origin.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "context/app_config.hpp"
#include "fairwind/settings.hpp"
#include "gui/gui_harness.hpp"
#include "gui/program_process.hpp"
#include "platform/linux/web_process_folder.hpp"

namespace fairwind::gui {
namespace {

using ::testing::Contains;

struct Run {
  int status = -1;
  std::string output;  // standard output and error together
};

Run run(const std::string& command) {
  Run result;
  if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  while (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
  return result;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Width and height from a PNG file's header chunk.
std::pair<int, int> png_size(const fs::path& path) {
  const std::string bytes = read_file(path);
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be32 = [&](std::size_t at) {
    int v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

// This build's package, named from the compiled-in configuration, unpacked
// into a folder of its own for the life of the object.
class UnpackedPackage {
 public:
  UnpackedPackage() {
    auto info = build_package_info(kVersionText);
    if (!info) {
      error_ = info.error();
      return;
    }
    info_ = *info;
    deb_ =
        fs::path(FAIRWIND_BINARY_DIR) / "package-test" /
        (info_.package_name + "_" + info_.version.to_string() + "_" + run("dpkg --print-architecture").output + ".deb");
    root_ = fs::temp_directory_path() / ("fairwind-package-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    if (const auto unpacked = run("dpkg-deb -x " + quoted(deb_) + " " + quoted(root_)); unpacked.status != 0)
      error_ = unpacked.output + " (the package.build test makes the package)";
  }
  ~UnpackedPackage() { fs::remove_all(root_); }
  UnpackedPackage(const UnpackedPackage&) = delete;
  UnpackedPackage& operator=(const UnpackedPackage&) = delete;

  const std::string& error() const { return error_; }
  const PackageInfo& info() const { return info_; }
  const fs::path& deb() const { return deb_; }
  fs::path usr() const { return root_ / "usr"; }
  const fs::path& root() const { return root_; }
  std::string field(const std::string& name) const { return run("dpkg-deb -f " + quoted(deb_) + " " + name).output; }

 private:
  std::string error_;
  PackageInfo info_;
  fs::path deb_;
  fs::path root_;
};

class DebianPackageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(package_.error(), ""); }
  UnpackedPackage package_;
};

TEST_F(DebianPackageTest, ControlFieldsComeFromTheCompiledInConfigurationAndTheBinary) {
  const PackageInfo& info = package_.info();
  EXPECT_EQ(package_.field("Package"), info.package_name);
  EXPECT_EQ(package_.field("Version"), info.version.to_string());
  const std::string description = package_.field("Description");
  EXPECT_EQ(description.substr(0, description.find('\n')), info.description);
  EXPECT_NE(description.find("\n "), std::string::npos) << "no extended description";
  // Computed by dpkg-shlibdeps from the libraries the program links; libcurl,
  // which the program opens when first needed, is named by the package.
  const std::string depends = package_.field("Depends");
  for (const char* library : {"libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4", "libsodium23"})
    EXPECT_NE(depends.find(library), std::string::npos) << library << " not in " << depends;
}

TEST_F(DebianPackageTest, InstallsTheProgramItsDesktopEntryIconsAndMetadataUnderUsr) {
  const std::string id = settings::identifier;
  const fs::path usr = package_.usr();
  for (const auto& entry : fs::directory_iterator(package_.root())) EXPECT_EQ(entry.path().filename(), "usr");

  const fs::path program = usr / "bin/fairwind";
  ASSERT_TRUE(fs::is_regular_file(program));
  EXPECT_NE(fs::status(program).permissions() & fs::perms::others_exec, fs::perms::none);
  EXPECT_EQ(run("file -b " + quoted(program)).output.find("not stripped"), std::string::npos);

  const struct {
    const char* theme_dir;
    int pixels;
  } icons[] = {{"32x32", 32}, {"128x128", 128}, {"128x128@2", 256}};
  for (const auto& icon : icons) {
    const fs::path file = usr / "share/icons/hicolor" / icon.theme_dir / "apps" / (id + ".png");
    EXPECT_EQ(png_size(file), std::make_pair(icon.pixels, icon.pixels)) << file;
  }
  // The navigation guard the web processes load, where the program looks.
  const fs::path guard = usr / "lib/fairwind-desktop/web-process" / linux_shell::kNavigationGuardFile;
  ASSERT_TRUE(fs::is_regular_file(guard));
  EXPECT_EQ(fs::status(guard).permissions() & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
  for (const auto* file : {"share/doc/fairwind-desktop/copyright", "share/doc/fairwind-desktop/changelog.gz",
                           "share/man/man1/fairwind.1.gz"})
    EXPECT_TRUE(fs::is_regular_file(usr / file)) << file;

  // Started from the menu without arguments, under the name and icon of the
  // configuration, and matched to its windows by their class.
  const auto entry = lines_of(read_file(usr / "share/applications" / (id + ".desktop")));
  const std::vector<std::string> expected = {
      "Exec=fairwind",    "Icon=" + id,           "Name=" + package_.info().name,
      "Categories=Game;", "StartupWMClass=" + id, "Terminal=false",
  };
  for (const auto& line : expected) EXPECT_THAT(entry, Contains(line));

  const std::string metainfo = read_file(usr / "share/metainfo" / (id + ".metainfo.xml"));
  for (const std::string& element :
       {"<id>" + id + "</id>", "<launchable type=\"desktop-id\">" + id + ".desktop</launchable>",
        "<summary>" + package_.info().description + "</summary>",
        "<release version=\"" + package_.info().version.to_string() + "\""})
    EXPECT_NE(metainfo.find(element), std::string::npos) << element << " not in\n" << metainfo;
}

TEST_F(DebianPackageTest, PassesLintianAndTheDesktopEntryAndAppStreamValidators) {
  const auto checked = run(std::string(FAIRWIND_SOURCE_DIR) + "/scripts/check-package.sh " + quoted(package_.deb()));
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_THAT(checked.output, ::testing::Not(::testing::ContainsRegex("(^|\n)E: "))) << checked.output;
}

// Moves this process into a network of its own with only a loopback device,
// so the build's fixed origin port is free whatever else runs on the machine
// (other test runs serve that port too). The X display stays reachable through
// its socket file. Empty on success, else why not (then the shared network is
// used).
std::string private_loopback() {
  if (::unshare(CLONE_NEWNET) != 0) return std::string("no network of its own: ") + std::strerror(errno);
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP | IFF_RUNNING, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
  const std::string failure = up ? "" : std::string("loopback not up: ") + std::strerror(errno);
  if (fd >= 0) ::close(fd);
  return failure;
}

// The program as a player's machine would run it from the package, with the
// web app of the build's origin served here.
class UnpackedProgramTest : public GuiTest {
 protected:
  void SetUp() override {
    network_ = private_loopback();
    ASSERT_TRUE(network_.empty() || network_.starts_with("no network")) << network_;
    GuiTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(package_.error(), "");
  }
  std::string network_;
  UnpackedPackage package_;
};

TEST_F(UnpackedProgramTest, OpensItsMainWindowOnTheBuildsOrigin) {
  std::smatch origin;
  const std::string configured = settings::test_backend_origin;
  if (!std::regex_match(configured, origin, std::regex(R"(http://(127\.0\.0\.1|localhost):(\d+))")))
    GTEST_SKIP() << "this build's windows load " << configured << ", not a loopback origin";
  PageServer web_app("127.0.0.1", reports_, {}, std::stoi(origin[2]));
  ASSERT_TRUE(web_app.listening()) << "port " << origin[2] << " is taken; " << network_;

  auto child =
      start_program((package_.usr() / "bin/fairwind").string(), {"FAIRWIND_LOG_STYLE=never", "FAIRWIND_LOG=warn"});
  EXPECT_TRUE(reports_.wait_for("preloader:sent-ready", 1, 30s)) << reports_.all();
  EXPECT_TRUE(reports_.wait_for("main:ready", 1, 30s)) << reports_.all();

  // The main window: the program's visible 1280 x 800 window under its name.
  const std::string name = package_.info().name;
  unsigned long main = 0;
  EXPECT_TRUE(eventually(
      [&] {
        std::istringstream ids(
            run_tool("xdotool search --onlyvisible --pid " + std::to_string(child.pid) + " --name '^" + name + "$'"));
        for (unsigned long id = 0; ids >> id;) {
          const auto window = window_info(id);
          if (window && window->viewable && window->width == 1280 && window->height == 800) main = id;
        }
        return main != 0;
      },
      30s))
      << "no main window";
  // Its class is the one the desktop entry's StartupWMClass names.
  if (main != 0) {
    EXPECT_THAT(run_tool("xprop -id " + std::to_string(main) + " WM_CLASS"),
                ::testing::HasSubstr('"' + std::string(settings::identifier) + '"'));
  }

  ::kill(child.pid, SIGTERM);
  const int code = wait_exit(child.pid, 20s);
  const std::string output = read_rest(child.err);
  EXPECT_EQ(code, 0) << output;
  // The installed program found the guard installed beside it.
  EXPECT_EQ(output.find("navigation guard"), std::string::npos) << output;
  ::close(child.err);
}

}  // namespace
}  // namespace fairwind::gui
