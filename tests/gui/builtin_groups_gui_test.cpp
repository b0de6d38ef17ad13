#include "gui_harness.hpp"

namespace fairwind::gui {
namespace {

using BuiltinGroupsGuiTest = GuiTest;

// Runs `script` in the page of the main window (where `report` and `settle`
// are defined) and waits for the report that begins with `name`.
std::string run_in_main(LinuxShell& shell, Reports& reports, const std::string& name, const std::string& script,
                        std::size_t occurrence = 1, std::chrono::milliseconds deadline = 15s) {
  if (!shell.eval("main", script)) return "eval failed";
  return reports.wait_for(name + ":", occurrence, deadline).value_or("no report " + name);
}

// A script that sends several 64 MiB pictures through the bridge and decodes
// them takes some 10 s on an idle machine: a loaded one needs far longer.
constexpr std::chrono::milliseconds kBigPictureDeadline = 120s;

// Defines bigPng() in the page: the bytes of a 4096 x 4096 PNG that it draws,
// small as a file and 64 MiB of pixels, 4 in a page's 256 MiB.
constexpr const char* kBigPng = R"JS(
  const bigPng = async () => {
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 4096;
    canvas.getContext("2d").fillRect(0, 0, 64, 64);
    const blob = await new Promise((done) => canvas.toBlob(done, "image/png"));
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  };
)JS";

TEST_F(BuiltinGroupsGuiTest, MenusReportClicksObjectsGoWithThePageAndForeignPagesAreRefused) {
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    const unsigned long main = window_id(shell, "main");
    ASSERT_TRUE(eventually([&] { return window_info(main) && window_info(main)->viewable; }));
    const auto frame = *window_info(main);
    const int x = frame.x + 200, y = frame.y + 150;
    run_tool("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));

    // A menu of two items, shown at the pointer; a click on the first comes
    // back to the page.
    const std::string shown = run_in_main(shell, reports_, "menu-shown", R"JS(
      (async () => {
        const m = window.fairwind.menu;
        await window.fairwind.event.listen("menu:click", (e) => report("menu-click:" + JSON.stringify(e.payload)));
        const hello = await m.new({ kind: "MenuItem", id: "hello", text: "Hello", accelerator: "CmdOrCtrl+H" });
        const mute = await m.new({ kind: "Check", id: "mute", text: "Mute" });
        const menu = await m.new({ kind: "Menu", items: [hello.rid, mute.rid] });
        await m.popup({ rid: menu.rid });
        report("menu-shown:" + hello.rid);
      })().catch((e) => report("menu-shown:error:" + e));
    )JS");
    ASSERT_FALSE(shown.starts_with("menu-shown:error")) << shown;
    const std::string hello_rid = shown.substr(std::string("menu-shown:").size());
    run_tool("xdotool mousemove " + std::to_string(x + 30) + " " + std::to_string(y + 14) + " click 1");
    EXPECT_EQ(reports_.wait_for("menu-click:").value_or("no click"),
              "menu-click:{\"id\":\"hello\",\"rid\":" + hello_rid + "}")
        << reports_.all();

    // A tray icon of the page's own, with a picture and a menu.
    EXPECT_EQ(run_in_main(shell, reports_, "tray", R"JS(
      (async () => {
        const icon = await window.fairwind.image.new({ rgba: new Array(16 * 16 * 4).fill(200), width: 16, height: 16 });
        const menu = await window.fairwind.menu.createDefault();
        const tray = await window.fairwind.tray.new({ id: "scores", tooltip: "Scores", icon, menu: menu.rid });
        await window.fairwind.tray.setTitle({ rid: tray.rid, title: "2 : 1" });
        await window.fairwind.tray.setVisible({ rid: tray.rid, visible: false });
        const found = await window.fairwind.tray.getById({ id: "scores" });
        await window.fairwind.tray.removeById({ id: "scores" });
        const gone = await window.fairwind.tray.getById({ id: "scores" });
        report("tray:" + (found.rid === tray.rid) + ":" + JSON.stringify(gone));
      })().catch((e) => report("tray:error:" + e));
    )JS"),
              "tray:true:null");

    // A menu bar over the page: the page lives on in its new place.
    EXPECT_EQ(run_in_main(shell, reports_, "bar", R"JS(
      (async () => {
        const menu = await window.fairwind.menu.createDefault();
        const before = await window.fairwind.menu.setAsWindowMenu({ rid: menu.rid });
        const again = await window.fairwind.menu.setAsWindowMenu({ rid: menu.rid });
        report("bar:" + JSON.stringify(before) + ":" + (again.rid === menu.rid));
      })().catch((e) => report("bar:error:" + e));
    )JS"),
              "bar:null:true");

    // After a reload the page's objects are gone.
    ASSERT_TRUE(shell.eval("main", "location.reload()"));
    ASSERT_TRUE(reports_.wait_for("main:ready", 2)) << reports_.all();
    EXPECT_EQ(run_in_main(shell, reports_, "after-reload",
                          "settle('after-reload', window.fairwind.menu.text({ rid: " + hello_rid + " }))"),
              "after-reload:rejected:command plugin:menu|text failed: no resource with id " + hello_rid);

    // A page of another origin never gets into a program window (the link
    // goes to the player's browser), so it reaches none of the four groups;
    // the access rule's refusals of other origins are covered without a display.
    EXPECT_EQ(follow_link_from_main(shell, foreign_->origin() + "/foreign").value_or("nothing opened"),
              foreign_->origin() + "/foreign");
    EXPECT_EQ(reports_.count("foreign-"), 0u) << reports_.all();
  });
}

// A page that puts large pictures on the icon items of its window's menu bar
// and closes each picture at once: the pictures still count, as the items
// show them, until the page has its budget's worth; after a reload they are
// gone and it has room again.
TEST_F(BuiltinGroupsGuiTest, PicturesOnMenuItemsCountUntilTheyGoAndGoWithThePage) {
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    const std::string make_png = kBigPng;
    EXPECT_EQ(run_in_main(shell, reports_, "icons", make_png + R"JS(
      (async () => {
        const bytes = await bigPng();
        const items = [];
        for (let round = 0; round < 20; ++round) {
          let image;
          try {
            image = await window.fairwind.image.fromBytes({ bytes });
          } catch (e) {
            report("icons:" + round + ":" + e);
            return;
          }
          items.push((await window.fairwind.menu.new({ kind: "Icon", text: "round " + round, icon: image })).rid);
          const menu = await window.fairwind.menu.new({ kind: "Menu", items });
          await window.fairwind.menu.setAsWindowMenu({ rid: menu.rid });
          await window.fairwind.resources.close({ rid: image });
        }
        report("icons:20");
      })().catch((e) => report("icons:error:" + e));
    )JS",
                          1, kBigPictureDeadline),
              "icons:4:command plugin:image|from_bytes failed: the page's images would take 335544320 bytes, more "
              "than the 268435456 it may hold; close some first");

    ASSERT_TRUE(shell.eval("main", "location.reload()"));
    ASSERT_TRUE(reports_.wait_for("main:ready", 2)) << reports_.all();
    const std::string again =
        run_in_main(shell, reports_, "again",
                    make_png + "settle('again', bigPng().then((bytes) => window.fairwind.image.fromBytes({ bytes })))");
    EXPECT_TRUE(again.starts_with("again:resolved:")) << again;
  });
}

// The picture file that a tray icon shows is the page's too: a page whose
// pictures fill its budget gets no tray picture, and the file of one it shows
// leaves no room for a picture that would have fitted without it, until the
// icon goes.
TEST_F(BuiltinGroupsGuiTest, TheFileOfATrayIconsPictureCountsUntilTheIconGoes) {
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    const std::string answer = run_in_main(shell, reports_, "tray-file", std::string(kBigPng) + R"JS(
      (async () => {
        const f = window.fairwind;
        const bytes = await bigPng();
        const outcome = (promise) =>
          promise.then(() => "taken", (e) => (String(e).includes("it may hold") ? "refused" : "error " + e));
        const pictures = [];
        for (let i = 0; i < 4; ++i) pictures.push(await f.image.fromBytes({ bytes }));
        const full = await outcome(f.tray.new({ id: "full", icon: pictures[0] }));
        await f.resources.close({ rid: pictures.pop() });
        const shown = await outcome(f.tray.new({ id: "shown", icon: pictures[0] }));
        const beside = await outcome(f.image.fromBytes({ bytes }));
        await f.tray.removeById({ id: "shown" });
        const after = await outcome(f.image.fromBytes({ bytes }));
        report(["tray-file", full, shown, beside, after].join(":"));
      })().catch((e) => report("tray-file:error:" + e));
    )JS",
                                           1, kBigPictureDeadline);
    EXPECT_EQ(answer, "tray-file:refused:taken:refused:taken");
  });
}

}  // namespace
}  // namespace fairwind::gui
