// What one call of a page costs the program's process: a picture's pixels
// are read as the bytes they are, a call larger than any the program takes
// is refused before it is read, and what a call took is given back.
#include <fstream>
#include <sstream>

#include "gui_harness.hpp"

namespace fairwind::gui {
namespace {

using PageCallMemoryGuiTest = GuiTest;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A field of this process's /proc status ("VmRSS", "VmHWM"), in bytes.
std::size_t status_bytes(const std::string& name) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(name + ":")) continue;
    std::istringstream fields(line.substr(name.size() + 1));
    std::size_t kib = 0;
    fields >> kib;
    return kib * 1024;
  }
  return 0;
}

// The process's peak resident size starts again from what it holds now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs `script` in the page of the main window and waits for the report that
// begins with `name`.
std::string run_in_main(LinuxShell& shell, Reports& reports, const std::string& name, const std::string& script,
                        std::chrono::milliseconds deadline = 120s) {
  if (!shell.eval("main", script)) return "eval failed";
  return reports.wait_for(name + ":", 1, deadline).value_or("no report " + name);
}

struct CallCost {
  std::string answer;    // the call's report
  std::size_t before = 0;  // what the process held before the call
  std::size_t peak = 0;    // its peak growth over the call
};

// The cost of the call that `call` makes in the main window's page, its
// arguments made beforehand by `prepare` (in the page's own process).
CallCost cost_of(LinuxShell& shell, Reports& reports, const std::string& name, const std::string& prepare,
                 const std::string& call) {
  CallCost cost;
  if (run_in_main(shell, reports, name + "-prepared", prepare + "; report('" + name + "-prepared:')") !=
      name + "-prepared:")
    return cost;
  reset_peak();
  cost.before = status_bytes("VmRSS");
  cost.answer = run_in_main(shell, reports, name,
                            "(" + call + ").then((v) => { window.answered = v; report('" + name +
                                ":resolved:' + JSON.stringify(v)); }, (e) => report('" + name + ":rejected:' + e))");
  cost.peak = std::max(status_bytes("VmHWM"), cost.before) - cost.before;
  return cost;
}

// What the process holds beyond `before` once it has given back what it
// would. The web engine keeps the script values of the pages' calls and of
// their answers until it lets its script context go, some 10 s after the
// last call, or collects them.
std::size_t held_beyond(std::size_t before) {
  eventually([&] { return status_bytes("VmRSS") <= before + 4 * kMiB; }, 30s);
  const std::size_t now = status_bytes("VmRSS");
  return now > before ? now - before : 0;
}

std::string pixels_of(std::uint32_t side) {
  return "window.px = new Array(" + std::to_string(std::uint64_t{side} * side * 4) + ").fill(200)";
}

std::string new_image(std::uint32_t side) {
  return "window.fairwind.image.new({ rgba: window.px, width: " + std::to_string(side) +
         ", height: " + std::to_string(side) + " })";
}

TEST_F(PageCallMemoryGuiTest, APicturesPixelsCostAFewTimesTheirBytesAndAreGivenBack) {
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    const auto close = [&](const std::string& name) {
      return run_in_main(shell, reports_, name,
                         "window.fairwind.resources.close({ rid: window.answered }).then(() => report('" + name +
                             ":'), (e) => report('" + name + ":' + e))");
    };
    // The paths of the calls are warm before anything is measured.
    cost_of(shell, reports_, "warm", pixels_of(64), new_image(64));
    close("warm-closed");

    const std::size_t picture = std::size_t{3072} * 3072 * 4;  // 36 MiB
    const auto made = cost_of(shell, reports_, "made", pixels_of(3072), new_image(3072));
    EXPECT_TRUE(made.answer.starts_with("made:resolved:")) << made.answer;
    EXPECT_LE(made.peak, 8 * picture) << made.peak / kMiB << " MiB";
    // The page reads the pixels back.
    const auto read = cost_of(shell, reports_, "read", "window.px = null; window.rid = window.answered",
                              "window.fairwind.image.rgba({ rid: window.rid }).then((list) => list.length)");
    EXPECT_EQ(read.answer, "read:resolved:" + std::to_string(picture));
    EXPECT_LE(read.peak, 8 * picture) << read.peak / kMiB << " MiB";
    // Once the page closes the picture, what the picture and the calls took
    // is given back.
    run_in_main(shell, reports_, "rid-restored", "window.answered = window.rid; report('rid-restored:')");
    EXPECT_EQ(close("made-closed"), "made-closed:");
    const std::size_t held = held_beyond(made.before);
    EXPECT_LE(held, picture / 4) << held / kMiB << " MiB";

    const std::size_t smaller = std::size_t{2048} * 2048 * 4;  // 16 MiB
    const auto second = cost_of(shell, reports_, "smaller", pixels_of(2048), new_image(2048));
    EXPECT_TRUE(second.answer.starts_with("smaller:resolved:")) << second.answer;
    EXPECT_LE(second.peak, 8 * smaller) << second.peak / kMiB << " MiB";
  });
}

TEST_F(PageCallMemoryGuiTest, ACallLargerThanAnyTheProgramTakesIsRefusedBeforeItIsRead) {
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    const auto text = cost_of(shell, reports_, "text", "window.px = 'x'.repeat(64 * 1024 * 1024)",
                              "window.fairwind.invoke('get_lcu_status', { ignored: window.px })");
    EXPECT_EQ(text.answer,
              "text:rejected:command get_lcu_status refused: the call is 67108943 bytes of JSON, more than the 33554432 "
              "a call may carry");
    EXPECT_LE(text.peak, 16 * kMiB) << text.peak / kMiB << " MiB";
  });
}

}  // namespace
}  // namespace fairwind::gui
