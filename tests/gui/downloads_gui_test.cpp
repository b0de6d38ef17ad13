// Pages save no files: however a page of the real program, or a frame of
// another origin inside it, starts a download (an answer sent as an
// attachment to the frame or to the page's own navigation, a link with
// "download", a file a script made), it is refused and logged, and no file
// appears in the player's home folder, where the engine puts downloads.
//
// The program loads the compiled-in test back end, on a fixed loopback port:
// run under the lock the end-to-end tests take.
#include <filesystem>
#include <string>

#include "gui_harness.hpp"
#include "program_process.hpp"

namespace fairwind::gui {
namespace {

using DownloadsOnTestBackEnd = OnTestBackEnd;

TEST_F(DownloadsOnTestBackEnd, NoDownloadOfAPageOrOfAFrameOfAnotherOriginWritesAFile) {
  Reports reports;
  PageServer back_end("127.0.0.1", reports, {}, port_);
  ASSERT_TRUE(back_end.listening()) << "port " << port_ << " is not free: run under the lock";
  back_end.serve("/preloader", "downloads.html");
  PageServer other("127.0.0.2", reports, back_end.origin() + "/report", port_);
  ASSERT_TRUE(other.listening());
  ProgramHome home("downloads");
  ProgramRun program(home);

  // The engine's downloads (the frame's, the page's navigation, the link)
  // are refused as such; a link to a file a script made is not followed at
  // all, as no address but a web one is.
  const std::string saves_nothing = " was refused: pages save no files on this computer";
  const std::string from_other = "Window preloader: a download from " + other.origin() + saves_nothing;
  const std::string from_own = "Window preloader: a download from " + back_end.origin() + saves_nothing;
  const std::string blob = "Window preloader: a link to a blob: address of " + back_end.origin() + " was refused";
  EXPECT_TRUE(program.wait_for(blob, 60s)) << program.err() << reports.all();
  EXPECT_TRUE(program.wait_for(saves_nothing, 10s, 3)) << program.err();
  EXPECT_TRUE(reports.wait_for("downloads:blob")) << reports.all();
  EXPECT_EQ(program.stop(), 0);
  const std::string& err = program.err();
  EXPECT_EQ(occurrences(err, from_other), 1u) << err;
  EXPECT_EQ(occurrences(err, from_own), 2u) << err;
  EXPECT_EQ(occurrences(err, saves_nothing), 3u) << err;
  EXPECT_EQ(occurrences(err, blob), 1u) << err;

  for (const auto& entry : fs::recursive_directory_iterator(home.path)) {
    const std::string name = entry.path().filename();
    for (const char* saved : {"bash_profile", "top-level", "clicked", "made-by-script"})
      EXPECT_EQ(name.find(saved), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace fairwind::gui
