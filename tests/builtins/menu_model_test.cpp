/*
 * Checks the menu builtin group: building menus, submenus and items as page resources, editing and
 * searching them, bounding shared graphs, counting icon pictures against the page's image budget,
 * and turning accelerator texts into GTK form. RecordingHost keeps what serve hands the native
 * side, popups, app and window menus and a change count, so tests can see which edits reached it.
 * Every call goes through one ResourceTable, so an object made under one page label is unknown to
 * another.
 */
#include "builtins/menu_model.hpp"

#include <gtest/gtest.h>

namespace fairwind::menus {
namespace {

using nlohmann::json;

class RecordingHost final : public MenuHost {
 public:
  // Keeps the menu's rid and target window and always succeeds.
  std::expected<void, std::string> popup(const std::shared_ptr<MenuItem>& menu, std::string_view window) override {
    popups.emplace_back(menu->rid, std::string(window));
    return {};
  }
  // Answers the previous app menu, which serve passes back to the page; null the first time.
  std::shared_ptr<MenuItem> set_app_menu(std::string_view, std::shared_ptr<MenuItem> menu) override {
    return std::exchange(app, std::move(menu));
  }
  std::expected<std::shared_ptr<MenuItem>, std::string> set_window_menu(std::string_view, std::string_view window,
                                                                        std::shared_ptr<MenuItem> menu) override {
    // Only "main" exists, which lets the error for an unknown window be checked.
    if (window != "main") return std::unexpected("window not found: " + std::string(window));
    return std::exchange(main, std::move(menu));
  }
  // Counts each change serve reports, so tests see which calls altered a menu.
  void changed() override { ++changes; }

  std::vector<std::pair<ResourceId, std::string>> popups;
  std::shared_ptr<MenuItem> app, main;
  int changes = 0;
};

class MenuModelTest : public ::testing::Test {
 protected:
  Answer call(std::string_view command, json args, std::string page = "main") {
    const PageCaller caller{page, page, "http://127.0.0.1:1/", true};
    const std::string key = "plugin:menu|" + std::string(command);
    return serve(BuiltinCall{caller, key, command, args}, table_, host_);
  }
  // Makes an object and answers its rid.
  ResourceId make(json args, std::string page = "main") {
    auto made = call("new", std::move(args), std::move(page));
    EXPECT_TRUE(made) << made.error();
    // Answers 0 after recording a failure, so a failed make shows up as a test failure rather than
    // an exception.
    return made ? (*made)["rid"].get<ResourceId>() : 0;
  }
  std::vector<std::string> ids(ResourceId menu) {
    std::vector<std::string> out;
    const auto items = call("items", {{"rid", menu}});
    // value() throws if items failed, which also fails the test.
    for (const auto& item : items.value()) out.push_back(item["id"]);
    return out;
  }

  ResourceTable table_;
  RecordingHost host_;
};

TEST_F(MenuModelTest, ItemsAreAddedMovedFoundAndRemoved) {
  const ResourceId menu = make({{"kind", "Menu"}});
  const ResourceId open = make({{"kind", "MenuItem"}, {"id", "open"}, {"text", "Open"}});
  const ResourceId quit = make({{"kind", "MenuItem"}, {"id", "quit"}, {"text", "Quit"}});
  const ResourceId check = make({{"kind", "Check"}, {"id", "mute"}, {"text", "Mute"}, {"checked", true}});
  // The submenu gets no id, so its id is its rid written as text, as ids() shows below.
  const ResourceId sub = make({{"kind", "Submenu"}, {"text", "More"}, {"items", json::array({check})}});

  EXPECT_TRUE(call("append", {{"rid", menu}, {"items", json::array({open, quit})}}));
  EXPECT_TRUE(call("insert", {{"rid", menu}, {"items", sub}, {"position", 1}}));
  EXPECT_EQ(ids(menu), (std::vector<std::string>{"open", std::to_string(sub), "quit"}));
  // One item may appear twice in a menu; prepend puts quit first and keeps the later copy.
  EXPECT_EQ(call("prepend", {{"rid", menu}, {"items", quit}}), json(nullptr));
  EXPECT_EQ(ids(menu), (std::vector<std::string>{"quit", "open", std::to_string(sub), "quit"}));

  // get searches into submenus, finding mute inside sub; an unknown id answers null, not an error.
  EXPECT_EQ((*call("get", {{"rid", menu}, {"id", "mute"}}))["rid"], check);  // found below a submenu
  EXPECT_EQ(call("get", {{"rid", menu}, {"id", "nothing"}}), json(nullptr));
  EXPECT_EQ((*call("remove_at", {{"rid", menu}, {"position", 0}}))["id"], "quit");
  // remove_at past the end answers null instead of failing.
  EXPECT_EQ(call("remove_at", {{"rid", menu}, {"position", 9}}), json(nullptr));
  EXPECT_TRUE(call("remove", {{"rid", menu}, {"item", open}}));
  // Only one copy of open was in the menu, so a second remove is an error naming both rids.
  EXPECT_EQ(
      call("remove", {{"rid", menu}, {"item", open}}).error(),
      "command plugin:menu|remove failed: item " + std::to_string(open) + " is not in menu " + std::to_string(menu));
  EXPECT_EQ(ids(menu), (std::vector<std::string>{std::to_string(sub), "quit"}));
  // Five calls changed the menu: append, insert, prepend, remove_at at 0 and the first remove; the
  // searches, the null remove_at and the failed remove did not count.
  EXPECT_EQ(host_.changes, 5);

  EXPECT_EQ(call("is_checked", {{"rid", check}}), json(true));
  EXPECT_TRUE(call("set_checked", {{"rid", check}, {"checked", false}}));
  EXPECT_EQ(call("is_checked", {{"rid", check}}), json(false));
  EXPECT_TRUE(call("set_text", {{"rid", open}, {"text", "Open…"}}));
  EXPECT_EQ(call("text", {{"rid", open}}), json("Open…"));
  EXPECT_TRUE(call("set_enabled", {{"rid", open}, {"enabled", false}}));
  EXPECT_EQ(call("is_enabled", {{"rid", open}}), json(false));
  EXPECT_TRUE(call("set_accelerator", {{"rid", open}, {"accelerator", "CmdOrCtrl+O"}}));
  // set_accelerator also accepts null.
  EXPECT_TRUE(call("set_accelerator", {{"rid", open}, {"accelerator", nullptr}}));
}

TEST_F(MenuModelTest, WrongShapesAndForeignObjectsAreClearErrors) {
  const ResourceId menu = make({{"kind", "Menu"}});
  const ResourceId sub = make({{"kind", "Submenu"}, {"text", "Sub"}});
  const ResourceId item = make({{"kind", "MenuItem"}, {"text", "Item"}});
  const ResourceId elsewhere = make({{"kind", "MenuItem"}, {"text", "Theirs"}}, "overlay");
  const std::string r = "command plugin:menu|";
  // The last item was made by overlay, so the main page's append finds no such resource; insert
  // positions run up to the item count, 0 for an empty menu.
  const struct {
    std::string_view command;
    json args;
    std::string error;
  } cases[] = {
      {"new", json::object(), r + "new: argument \"kind\" is missing"},
      {"new",
       {{"kind", "Button"}},
       r + "new: argument \"kind\" is invalid: expected \"Menu\", \"Submenu\", "
           "\"MenuItem\", \"Check\", \"Icon\" or \"Predefined\""},
      {"new",
       {{"kind", "MenuItem"}, {"enabled", "yes"}},
       r + "new: argument \"enabled\" is invalid: expected true or false"},
      {"new", {{"kind", "Predefined"}}, r + "new: argument \"item\" is missing"},
      {"new",
       {{"kind", "MenuItem"}, {"accelerator", "Hyper+X"}},
       r + "new: argument \"accelerator\" is invalid: "
           "unknown modifier \"Hyper\""},
      {"append",
       {{"rid", menu}, {"items", json::array({menu})}},
       r + "append failed: menu " + std::to_string(menu) + " cannot be an item; make it a submenu"},
      {"append",
       {{"rid", sub}, {"items", sub}},
       r + "append failed: submenu " + std::to_string(sub) + " cannot hold itself"},
      {"append",
       {{"rid", item}, {"items", sub}},
       r + "append failed: resource " + std::to_string(item) + " is not a menu or submenu"},
      {"append",
       {{"rid", menu}, {"items", elsewhere}},
       r + "append failed: no resource with id " + std::to_string(elsewhere)},
      {"insert",
       {{"rid", menu}, {"items", item}, {"position", 5}},
       r + "insert: argument \"position\" is invalid: expected a position from 0 to 0"},
      {"text", {{"rid", 999}}, r + "text failed: no resource with id 999"},
      {"is_checked",
       {{"rid", item}},
       r + "is_checked failed: resource " + std::to_string(item) + " is not a check item"},
      {"set_as_app_menu",
       {{"rid", sub}},
       r + "set_as_app_menu failed: resource " + std::to_string(sub) + " is not a menu"},
      {"set_as_window_menu",
       {{"rid", menu}, {"window", "nowhere"}},
       r + "set_as_window_menu failed: window not found: nowhere"},
      {"popup", {{"rid", item}}, r + "popup failed: resource " + std::to_string(item) + " is not a menu or submenu"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer) << c.command << " " << c.args.dump();
    EXPECT_EQ(answer.error(), c.error) << c.command << " " << c.args.dump();
  }
  // The submenu that would hold itself through another submenu.
  const ResourceId inner = make({{"kind", "Submenu"}, {"text", "Inner"}, {"items", sub}});
  EXPECT_FALSE(call("append", {{"rid", sub}, {"items", inner}}));
  // None of the refused calls reached the host.
  EXPECT_EQ(host_.changes, 0);
}

TEST_F(MenuModelTest, PopupDefaultMenusAndMenuBarsGoThroughTheHost) {
  const ResourceId menu = make({{"kind", "Menu"}});
  // Without a window argument the popup is recorded for "main".
  EXPECT_EQ(call("popup", {{"rid", menu}}), json(nullptr));
  EXPECT_TRUE(call("popup", {{"rid", menu}, {"window", "overlay"}}));
  EXPECT_EQ(host_.popups, (std::vector<std::pair<ResourceId, std::string>>{{menu, "main"}, {menu, "overlay"}}));

  // The default menu has two submenus; the first begins with the predefined Undo and has a
  // separator third.
  const auto made = call("create_default", json::object());
  ASSERT_TRUE(made);
  const auto top = (*made)["rid"].get<ResourceId>();
  const auto subs = *call("items", {{"rid", top}});
  ASSERT_EQ(subs.size(), 2u);
  const auto edit = *call("items", {{"rid", subs[0]["rid"]}});
  EXPECT_EQ(edit[0]["item"], "Undo");
  EXPECT_EQ(edit[2]["item"], "Separator");

  EXPECT_EQ(call("set_as_app_menu", {{"rid", menu}}), json(nullptr));
  // Setting a new app menu answers the one it replaced.
  EXPECT_EQ((*call("set_as_app_menu", {{"rid", top}}))["rid"], menu);
  // With no window the menu goes to main, where the host held none yet, so the answer is null.
  EXPECT_EQ(call("set_as_window_menu", {{"rid", menu}}), json(nullptr));
  EXPECT_EQ(call("set_as_help_menu_for_nsapp", {{"rid", menu}}), json(nullptr));
  EXPECT_EQ(call("set_as_windows_menu_for_nsapp", json::object()), json(nullptr));
}

// One item may sit in several menus: 29 submenus, each holding the one below
// twice, are 2^30 places but only 30 items. Every walk looks at each item
// once and answers at once; a native menu of it is refused.
TEST_F(MenuModelTest, ASharedGraphThirtyLevelsDeepAnswersAtOnce) {
  std::vector<ResourceId> subs = {make({{"kind", "Submenu"}, {"text", "0"}})};
  for (int level = 1; level < 30; ++level)
    subs.push_back(make({{"kind", "Submenu"}, {"text", std::to_string(level)}, {"items", json::array({subs.back()})}}));
  const ResourceId menu = make({{"kind", "Menu"}, {"items", json::array({subs.back()})}});
  // The second copies from the top down: each appended submenu is still a
  // plain chain, and only the ones above it grow.
  for (std::size_t level = subs.size() - 1; level >= 1; --level)
    ASSERT_TRUE(call("append", {{"rid", subs[level]}, {"items", subs[level - 1]}})) << level;

  EXPECT_EQ(call("get", {{"rid", menu}, {"id", "nothing"}}), json(nullptr));
  // The bottom submenu has no id, so its rid as text finds it.
  EXPECT_EQ((*call("get", {{"rid", menu}, {"id", std::to_string(subs[0])}}))["rid"], subs[0]);
  // Appending the top submenu into the bottom one would close a loop and is refused.
  const auto loop = call("append", {{"rid", subs[0]}, {"items", subs.back()}});
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().find("cannot hold itself"), std::string::npos) << loop.error();
  // menu was made while the chain was still plain; a new submenu over the doubled graph meets the
  // size limits and is refused.
  const auto nested = call("new", {{"kind", "Submenu"}, {"text", "x"}, {"items", json::array({subs.back()})}});
  ASSERT_FALSE(nested);
  EXPECT_NE(nested.error().find("holds more than 4096 entries or 32 levels"), std::string::npos) << nested.error();
  // The whole menu is refused as a native menu, while subs[5], only six levels deep, still fits.
  EXPECT_FALSE(fits_native(**table_.get<MenuItem>("main", menu)));
  EXPECT_TRUE(fits_native(**table_.get<MenuItem>("main", subs[5])));
}

// Pictures that a page put on icon items and then closed are still its own:
// the items hold them, and they count until the items let them go. Each
// round makes a 64 MiB picture, shows it on an item and closes the picture.
TEST_F(MenuModelTest, AnImageOnAnIconItemCountsUntilTheItemLetsItGo) {
  // Each picture is 4096 x 4096 x 4 = 67108864 bytes; four fill the 268435456-byte budget exactly,
  // and a fifth would make 335544320, so the loop stops with four items.
  constexpr std::size_t kPicture = std::size_t{64} << 20;
  // Pixels that nobody touches: the budget counts them, the test holds none.
  const std::shared_ptr<std::uint8_t[]> pixels(new std::uint8_t[kPicture]);
  const images::Sources sources{
      [&](std::span<const std::uint8_t>, const images::Admit& admit) -> std::expected<images::Image, std::string> {
        // admit asks the page's budget for the bytes before an image exists, and its error passes
        // through unchanged.
        if (auto room = admit(kPicture); !room) return std::unexpected(room.error());
        // Every image shares the one buffer, so each round reports the full size without
        // allocating more.
        return images::Image(4096, 4096, std::span<const std::uint8_t>(pixels.get(), kPicture), pixels);
      },
      {}};
  const PageCaller caller{"main", "main", "http://127.0.0.1:1/", true};
  // A single byte is enough, since the decoder ignores the bytes.
  const json png = {{"bytes", json::array({0x89})}};
  const auto new_picture = [&] {
    return images::serve(BuiltinCall{caller, "plugin:image|from_bytes", "from_bytes", png}, table_, sources);
  };
  const auto close = [&](ResourceId rid) {
    return serve_resources(BuiltinCall{caller, "plugin:resources|close", "close", {{"rid", rid}}}, table_);
  };

  std::vector<ResourceId> items;
  Answer refused = json(nullptr);
  for (int round = 0; round < 20; ++round) {
    const auto picture = new_picture();
    if (!picture) {
      refused = picture;
      break;
    }
    items.push_back(make({{"kind", "Icon"}, {"text", "score"}, {"icon", *picture}}));
    // Closing the picture's resource does not free its share of the budget while the icon item
    // still holds it.
    ASSERT_TRUE(close(picture->get<ResourceId>()));
  }
  EXPECT_EQ(items.size(), 4u);
  EXPECT_EQ(refused, Answer(std::unexpected(
                         "command plugin:image|from_bytes failed: the page's images would take 335544320 bytes, "
                         "more than the 268435456 it may hold; close some first")));

  // A menu that shows the items keeps their pictures after they are closed.
  const ResourceId menu = make({{"kind", "Menu"}, {"items", items}});
  // The menu still holds the closed items, so their pictures still count and a new picture is
  // refused.
  for (const ResourceId item : items) ASSERT_TRUE(close(item));
  EXPECT_FALSE(new_picture());
  // Taking the first item out of the menu drops the last holder of its picture, freeing room for
  // one more.
  ASSERT_TRUE(call("remove_at", {{"rid", menu}, {"position", 0}}));
  EXPECT_TRUE(new_picture());
}

// CmdOrCtrl and Ctrl give Control, Command and Super give Super, Option gives Alt; a repeated
// modifier counts once, single letters become lower case, and key names take GTK spelling such as
// Page_Down and plus.
TEST(AcceleratorTest, TextsBecomeGtkAccelerators) {
  const std::pair<std::string_view, std::string_view> good[] = {
      {"CmdOrCtrl+Shift+S", "<Control><Shift>s"},
      {"Ctrl+Alt+Delete", "<Control><Alt>Delete"},
      {"Super+F12", "<Super>F12"},
      {"Command+Q", "<Super>q"},
      {"Shift+Plus", "<Shift>plus"},
      {"Ctrl++", "<Control>plus"},
      {"Option+PageDown", "<Alt>Page_Down"},
      {"F1", "F1"},
      {"ctrl+ctrl+a", "<Control>a"},
  };
  for (const auto& [text, gtk] : good) EXPECT_EQ(gtk_accelerator(text).value_or("error"), gtk) << text;
  // Refused: empty text, a missing key, F25, a misspelled key name, an unknown modifier and a
  // non-ASCII key.
  for (std::string_view bad : {"", "Ctrl+", "Ctrl+F25", "Ctrl+Enterr", "Foo+A", "Ctrl+é"})
    EXPECT_FALSE(gtk_accelerator(bad)) << bad;
}

}  // namespace
}  // namespace fairwind::menus
