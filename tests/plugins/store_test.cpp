/*
 * Tests the store plug-in, which keeps JSON objects as files in a stores folder and hands pages a
 * numeric handle ("rid") for each one they load. The StoreTest fixture loads a store by name, then
 * sends each later command with that handle. It checks the answers, the files under store_folder()
 * and the captured log. The cases cover the name check, keeping values across a fresh shell, and
 * setting corrupt or oversized files aside. They also cover saving only on request, argument and
 * write errors, fifos and links, limits on the stores and bytes a page holds, and limits on how
 * many store files there are and how many bytes they take together.
 */
#include "plugins/store.hpp"

#include <gmock/gmock.h>

#include "plugin_fixture.hpp"
#include "plugins/files.hpp"
#include "support/log_capture.hpp"

namespace fairwind::plugin_test {
namespace {

// Each name is paired with whether store_file_name accepts it. 247 characters is the longest
// accepted and 248 the first refused. Empty and dot-only names, any separator, non-ASCII bytes, a
// newline and an embedded NUL are refused. The NUL case is built with an explicit length of 3 so
// the string keeps the byte after it.
TEST(StoreNameTest, OnlyPlainFileNamesAreStoreNames) {
  const struct {
    std::string name;
    bool accepted;
  } cases[] = {
      {"settings.json", true},
      {"a-b_C.9", true},
      {".hidden", true},
      {std::string(247, 'x'), true},
      // The temporary file it is written through would be longer than 255.
      {std::string(248, 'x'), false},
      {std::string(255, 'x'), false},
      {"", false},
      {".", false},
      {"..", false},
      {"../settings.json", false},
      {"a/b.json", false},
      {"/etc/passwd", false},
      {"a\\b.json", false},
      {"~", false},
      {"with space.json", false},
      {"caf\xC3\xA9.json", false},
      {std::string("a\0b", 3), false},
      {"line\nbreak", false},
      {std::string(256, 'x'), false},
  };
  // Only acceptance is compared here; the refusal messages are checked through the load command.
  // Streaming the name labels the case that fails.
  for (const auto& c : cases) EXPECT_EQ(store_file_name(c.name).has_value(), c.accepted) << c.name;
}

class StoreTest : public PluginShellTest {
 protected:
  // A failed load records a test failure but returns 0 instead of aborting, so the test goes on
  // and later commands use handle 0.
  std::uint64_t load(json args) {
    auto rid = own("plugin:store|load", std::move(args));
    EXPECT_TRUE(rid && rid->is_number_unsigned()) << (rid ? rid->dump() : rid.error());
    return rid && rid->is_number_unsigned() ? rid->get<std::uint64_t>() : 0;
  }
  // Writes the handle into args, replacing any "rid" the caller passed.
  Answer store(const std::string& command, std::uint64_t rid, json args = json::object()) {
    args["rid"] = rid;
    return own("plugin:store|" + command, std::move(args));
  }
  // Parses the store's file as the program left it; json::parse throws if the file is not valid
  // JSON.
  json on_disk(const std::string& name) { return json::parse(read_text(store_folder() / name)); }
};

TEST_F(StoreTest, ValuesAreKeptInTheDataFolderAndOutliveTheRun) {
  const auto rid = load({{"path", "settings.json"}});
  // Loading a name that is already loaded answers the same handle, and get_store from another
  // origin finds it by name too.
  EXPECT_EQ(own("plugin:store|load", {{"path", "settings.json"}}), Answer(json(rid)));
  EXPECT_EQ(remote("plugin:store|get_store", {{"path", "settings.json"}}), Answer(json(rid)));
  EXPECT_EQ(store("set", rid, {{"key", "theme"}, {"value", "dark"}}), Answer(json(nullptr)));
  EXPECT_EQ(store("set", rid, {{"key", "volume"}, {"value", {{"music", 0.5}}}}), Answer(json(nullptr)));
  // A null value is still an entry, which is why "has" answers true below while "get" of a missing
  // key also answers null.
  EXPECT_EQ(store("set", rid, {{"key", "empty"}, {"value", nullptr}}), Answer(json(nullptr)));

  EXPECT_EQ(store("get", rid, {{"key", "theme"}}), Answer(json("dark")));
  EXPECT_EQ(store("get", rid, {{"key", "missing"}}), Answer(json(nullptr)));
  EXPECT_EQ(store("has", rid, {{"key", "empty"}}), Answer(json(true)));
  EXPECT_EQ(store("has", rid, {{"key", "missing"}}), Answer(json(false)));
  // The keys come back in alphabetical order (empty, theme, volume), not in the order they were
  // set.
  EXPECT_EQ(store("keys", rid), Answer(json::array({"empty", "theme", "volume"})));
  EXPECT_EQ(store("values", rid), Answer(json::array({nullptr, "dark", {{"music", 0.5}}})));
  EXPECT_EQ(store("entries", rid), Answer(json::array({json::array({"empty", nullptr}), json::array({"theme", "dark"}),
                                                       json::array({"volume", {{"music", 0.5}}})})));
  EXPECT_EQ(store("length", rid), Answer(json(3)));
  // "delete" answers whether the key was there, so the second delete of the same key answers
  // false.
  EXPECT_EQ(store("delete", rid, {{"key", "empty"}}), Answer(json(true)));
  EXPECT_EQ(store("delete", rid, {{"key", "empty"}}), Answer(json(false)));
  // Nothing asked for a save: a store loaded without "autoSave" writes its file after each change.
  EXPECT_EQ(on_disk("settings.json"), json({{"theme", "dark"}, {"volume", {{"music", 0.5}}}}));
  // Written whole each time: no temporary file is left beside the store.
  EXPECT_EQ(names_in(store_folder()), std::vector<std::string>{"settings.json"});

  // A new shell with the same environment stands for the next run of the program; it reads the
  // file back under a fresh load.
  HeadlessShell next_run;
  install_plugins(next_run, environment_);
  auto answers = next_run.page_call({"main", "main", kOwnPage, true}, "plugin:store|load", {{"path", "settings.json"}});
  ASSERT_EQ(answers->answers.size(), 1u);
  ASSERT_TRUE(answers->answers[0]);
  // The handle from the new shell's own load is used, since handles belong to the shell that gave
  // them.
  answers = next_run.page_call({"main", "main", kOwnPage, true}, "plugin:store|get",
                               {{"rid", *answers->answers[0]}, {"key", "theme"}});
  EXPECT_EQ(answers->answers, std::vector<Answer>{json("dark")});
}

TEST_F(StoreTest, NamesThatCouldLeaveTheDataFolderAreRefused) {
  // Common prefix of every refusal below; the text after it tells which rule the name broke.
  const std::string invalid = "command plugin:store|load: argument \"path\" is invalid: ";
  const std::string plain =
      "a store name is a plain file name of letters, digits, '.', '-' and '_'; folders and paths are refused";
  const struct {
    json path;
    Answer answer;
  } cases[] = {
      {"../escape.json", error(invalid + plain)},
      {"../../config/autostart/x.desktop", error(invalid + plain)},
      {"/tmp/escape.json", error(invalid + plain)},
      {"sub/escape.json", error(invalid + plain)},
      {"..", error(invalid + "a store name is a file name, not a folder")},
      {std::string(248, 's'),
       error(invalid + "a store name has at most 247 characters, so that the file it is written through first has a "
                       "name that can exist")},
      {"", error(invalid + "a store needs a name")},
      {42, error(invalid + "expected a text")},
  };
  // The JSON path is streamed so a failing case shows which argument was sent.
  for (const auto& c : cases) EXPECT_EQ(own("plugin:store|load", {{"path", c.path}}), c.answer) << c.path;
  // get_store checks the name the same way before looking anything up.
  EXPECT_EQ(own("plugin:store|get_store", {{"path", "../x"}}),
            error("command plugin:store|get_store: argument \"path\" is invalid: " + plain));
  // No refused name made a file or folder anywhere under the home folder.
  EXPECT_EQ(names_in(home_.path()), std::vector<std::string>{});
}

TEST_F(StoreTest, StoresLiveInAFolderOfTheirOwnApartFromTheWebEnginesFiles) {
  // The web engine keeps its databases in the program's data folder.
  write_text(data_folder() / "hsts-storage.sqlite", "SQLite format 3");
  // The store is named like the web engine's database, yet its file is made in the stores folder,
  // so the database file is not touched.
  const auto rid = load({{"path", "hsts-storage.sqlite"}});
  EXPECT_EQ(store("set", rid, {{"key", "k"}, {"value", 1}}), Answer(json(nullptr)));
  EXPECT_EQ(read_text(data_folder() / "hsts-storage.sqlite"), "SQLite format 3");
  // The data folder gains only the "stores" folder; the store's file is inside it.
  EXPECT_EQ(names_in(data_folder()), (std::vector<std::string>{"hsts-storage.sqlite", "stores"}));
  EXPECT_EQ(on_disk("hsts-storage.sqlite"), json({{"k", 1}}));
}

TEST_F(StoreTest, ACorruptFileIsKeptAsideAndTheStoreStartsFromItsDefaults) {
  write_text(store_folder() / "settings.json", "{\"theme\": ");
  // The file cannot be parsed, so the store starts from the given defaults.
  const auto rid = load({{"path", "settings.json"}, {"defaults", {{"theme", "light"}}}});
  EXPECT_EQ(store("get", rid, {{"key", "theme"}}), Answer(json("light")));
  // The unparsable text is kept unchanged beside the store under the ".corrupt" suffix.
  EXPECT_EQ(read_text(store_folder() / "settings.json.corrupt"), "{\"theme\": ");
  EXPECT_EQ(store("set", rid, {{"key", "theme"}, {"value", "dark"}}), Answer(json(nullptr)));
  // The next change replaces the bad file with the store's current contents.
  EXPECT_EQ(on_disk("settings.json"), json({{"theme", "dark"}}));

  // A second corrupt file does not replace the first copy.
  write_text(store_folder() / "other.json", "[1, 2]");
  write_text(store_folder() / "other.json.corrupt", "older");
  load({{"path", "other.json"}});
  EXPECT_EQ(read_text(store_folder() / "other.json.corrupt"), "older");
  // With ".corrupt" taken, the copy goes to ".corrupt-2".
  EXPECT_EQ(read_text(store_folder() / "other.json.corrupt-2"), "[1, 2]");
}

TEST_F(StoreTest, WithoutAutoSaveOnlySaveWritesAndReloadResetAndClearDoWhatTheySay) {
  write_text(store_folder() / "s.json", R"({"kept": 1})");
  // The file exists, so its contents are used and the defaults are not merged in: only "kept" is
  // there.
  const auto rid = load({{"path", "s.json"}, {"autoSave", false}, {"defaults", {{"d", true}}}});
  EXPECT_EQ(store("keys", rid), Answer(json::array({"kept"})));
  EXPECT_EQ(store("set", rid, {{"key", "new"}, {"value", 2}}), Answer(json(nullptr)));
  // autoSave is false, so the change stays in memory and the file still has only "kept".
  EXPECT_EQ(on_disk("s.json"), json({{"kept", 1}}));
  // reload reads the file again and drops the unsaved "new".
  EXPECT_EQ(store("reload", rid), Answer(json(nullptr)));
  EXPECT_EQ(store("keys", rid), Answer(json::array({"kept"})));

  // reset replaces the contents with the defaults given at load, here {"d": true}.
  EXPECT_EQ(store("reset", rid), Answer(json(nullptr)));
  EXPECT_EQ(store("entries", rid), Answer(json::array({json::array({"d", true})})));
  EXPECT_EQ(store("clear", rid), Answer(json(nullptr)));
  EXPECT_EQ(store("length", rid), Answer(json(0)));
  // reset and clear did not write either; only the explicit save below does.
  EXPECT_EQ(on_disk("s.json"), json({{"kept", 1}}));
  EXPECT_EQ(store("save", rid), Answer(json(nullptr)));
  EXPECT_EQ(on_disk("s.json"), json::object());

  // A file that went bad on disk is not taken by a reload.
  write_text(store_folder() / "s.json", "garbage");
  // Without auto-save this set does not write, so "garbage" is still on disk when reload runs.
  EXPECT_EQ(store("set", rid, {{"key", "k"}, {"value", 1}}), Answer(json(nullptr)));
  // Unlike a load, a failed reload keeps the store as it was and does not set the bad file aside.
  EXPECT_EQ(store("reload", rid),
            error("command plugin:store|reload failed: the store's file is not a JSON object; the store is unchanged"));
  EXPECT_EQ(store("keys", rid), Answer(json::array({"k"})));
  EXPECT_EQ(read_text(store_folder() / "s.json"), "garbage");
}

TEST_F(StoreTest, ArgumentAndWriteErrorsAreClear) {
  const auto rid = load({{"path", "s.json"}});
  const struct {
    std::string command;
    json args;
    Answer answer;
  } cases[] = {
      {"get",
       {{"rid", 99}, {"key", "a"}},
       error("command plugin:store|get failed: no store is loaded under handle 99")},
      {"get", {{"key", "a"}}, error("command plugin:store|get: argument \"rid\" is missing")},
      {"get", {{"rid", rid}}, error("command plugin:store|get: argument \"key\" is missing")},
      {"set", {{"rid", rid}, {"key", "a"}}, error("command plugin:store|set: argument \"value\" is missing")},
      {"load",
       {{"path", "t.json"}, {"defaults", 3}},
       error("command plugin:store|load: argument \"defaults\" is invalid: expected an object")},
      {"load",
       {{"path", "t.json"}, {"autoSave", "yes"}},
       error("command plugin:store|load: argument \"autoSave\" is invalid: expected true or false")},
  };
  for (const auto& c : cases) EXPECT_EQ(own("plugin:store|" + c.command, c.args), c.answer) << c.command << c.args;

  // The folder is gone and a file stands in its place: the change is kept in
  // memory, and the page is told that it is not on disk.
  fs::remove_all(store_folder());
  write_text(store_folder(), "not a folder");
  const auto set = store("set", rid, {{"key", "a"}, {"value", 1}});
  ASSERT_FALSE(set);
  // Only the start is compared, since the rest of the message comes from the system's error.
  EXPECT_TRUE(set.error().starts_with(
      "command plugin:store|set failed: the change is kept in memory but cannot be written: cannot use "))
      << set.error();
  // The failed write did not undo the change in memory.
  EXPECT_EQ(store("get", rid, {{"key", "a"}}), Answer(json(1)));

  // A service built with no data folder refuses a load outright, called directly through serve.
  StoreService homeless(std::nullopt);
  EXPECT_EQ(homeless.serve("main", "plugin:store|load", "load", {{"path", "s.json"}}),
            error("command plugin:store|load failed: the user's data folder is not known"));
}

TEST_F(StoreTest, AFifoOrALinkInPlaceOfTheFileIsRefusedWithoutWaiting) {
  // A fifo at the store's path would block a plain open or read until something writes to it.
  const Fifo fifo(store_folder() / "fifo.json");
  Answer loaded;
  // The load has to finish without waiting on the fifo, which the helper checks.
  ASSERT_TRUE(ends_without_waiting_on(fifo, [&] { loaded = own("plugin:store|load", {{"path", "fifo.json"}}); }));
  EXPECT_EQ(loaded, error("command plugin:store|load failed: cannot read fifo.json: not a regular file"));

  // Held under the stores' lock, a waiting read would have stopped this too.
  EXPECT_TRUE(load({{"path", "other.json"}}));

  // The link points outside the stores folder at a readable JSON object, and it is still refused
  // rather than followed.
  write_text(home_.path() / "elsewhere.json", R"({"a": 1})");
  fs::create_symlink(home_.path() / "elsewhere.json", store_folder() / "link.json");
  EXPECT_EQ(own("plugin:store|load", {{"path", "link.json"}}),
            error("command plugin:store|load failed: cannot read link.json: a symbolic link, which is not followed"));
}

TEST_F(StoreTest, AFileOverTheBoundIsKeptAsideAndNoChangeMakesOne) {
  const std::size_t bound = plugin_files::kMaxFileBytes;
  // The blob alone is as long as the bound, and the JSON around it adds 12 bytes, so the file is
  // over the bound.
  const std::string large = R"({"blob": ")" + std::string(bound, 'x') + R"("})";
  write_text(store_folder() / "large.json", large);
  test::CapturedLog log("warn");
  // The oversized file is not read; the store starts from the defaults.
  const auto rid = load({{"path", "large.json"}, {"defaults", {{"d", 1}}}});
  EXPECT_EQ(store("keys", rid), Answer(json::array({"d"})));
  // The whole oversized file is set aside byte for byte, and a warning says so.
  EXPECT_EQ(fs::file_size(store_folder() / "large.json.corrupt"), large.size());
  EXPECT_THAT(log.messages(), ::testing::Contains(::testing::HasSubstr("is larger than 4194304 bytes; kept as")));

  // Writing the oversized file again makes reload fail and leaves the store's contents as they
  // were.
  write_text(store_folder() / "large.json", large);
  EXPECT_EQ(store("reload", rid), error("command plugin:store|reload failed: the store's file is larger than "
                                        "4194304 bytes; the store is unchanged"));
  EXPECT_EQ(store("keys", rid), Answer(json::array({"d"})));

  // The next load would set the page's data aside, so the change is not made.
  const auto small = load({{"path", "small.json"}, {"defaults", {{"blob", std::string(bound, 'x')}}}});
  // After clear, "a": 1 is small enough to write.
  EXPECT_EQ(store("clear", small), Answer(json(nullptr)));
  EXPECT_EQ(store("set", small, {{"key", "a"}, {"value", 1}}), Answer(json(nullptr)));
  const auto refused = [](std::string command) {
    return error("command plugin:store|" + command +
                 " failed: the change is refused: the store would be larger than 4194304 bytes");
  };
  // Setting "a" to a value as long as the bound would make the file too large, so "a" keeps 1.
  EXPECT_EQ(store("set", small, {{"key", "a"}, {"value", std::string(bound, 'y')}}), refused("set"));
  EXPECT_EQ(store("get", small, {{"key", "a"}}), Answer(json(1)));
  EXPECT_EQ(store("set", small, {{"key", "b"}, {"value", std::string(bound, 'y')}}), refused("set"));
  EXPECT_EQ(store("has", small, {{"key", "b"}}), Answer(json(false)));
  // reset would bring back the large default, so it is refused and the contents stay {"a": 1}.
  EXPECT_EQ(store("reset", small), refused("reset"));
  EXPECT_EQ(store("keys", small), Answer(json::array({"a"})));
  EXPECT_EQ(on_disk("small.json"), json({{"a", 1}}));

  // Without auto-save the change stays in memory and saving is refused.
  const auto manual = load({{"path", "manual.json"}, {"autoSave", false}});
  // Without auto-save the large value is accepted in memory; only the save below checks the file's
  // size.
  EXPECT_EQ(store("set", manual, {{"key", "b"}, {"value", std::string(bound, 'y')}}), Answer(json(nullptr)));
  EXPECT_EQ(store("save", manual), error("command plugin:store|save failed: cannot write manual.json: it would be "
                                         "larger than 4194304 bytes"));
  // The refused save made no file.
  EXPECT_FALSE(fs::exists(store_folder() / "manual.json"));
}

TEST_F(StoreTest, ErrorsNameTheStoreAndOnlyTheLogHasItsPath) {
  test::CapturedLog log("warn");
  // A folder with a store's name cannot be read as the store.
  fs::create_directories(store_folder() / "folder.json");
  EXPECT_EQ(own("plugin:store|load", {{"path", "folder.json"}}),
            error("command plugin:store|load failed: cannot read folder.json: not a regular file"));

  const auto rid = load({{"path", "s.json"}});
  // Created after the load, so the load succeeded and only the write fails.
  fs::create_directories(store_folder() / "s.json");  // nothing can be renamed over it
  const auto set = store("set", rid, {{"key", "a"}, {"value", 1}});
  ASSERT_FALSE(set);
  // The page's message names only "s.json"; the reason text is the system's.
  EXPECT_EQ(set.error(),
            "command plugin:store|set failed: the change is kept in memory but cannot be written: "
            "cannot replace s.json: Is a directory");

  const std::string full = (store_folder() / "s.json").string();
  // The log carries the full paths of both failures.
  EXPECT_THAT(log.messages(), ::testing::Contains(::testing::HasSubstr("cannot replace " + full)));
  EXPECT_THAT(log.messages(), ::testing::Contains(::testing::HasSubstr((store_folder() / "folder.json").string())));
}

}  // namespace
}  // namespace fairwind::plugin_test

namespace fairwind::plugin_test {
namespace {

// Each page has its own budget of stores: sixteen in one window do not lock
// another window's page out. Pages share a store that both load, each using
// only the handles it holds, and a page lets its stores go with its
// document: a reload or navigation, or its window closing.
TEST_F(StoreTest, EachPageHoldsSoManyStoresAndLetsThemGoWithItsDocument) {
  // Loads in the given window's own page, with the name written into args.
  const auto load_in = [&](const std::string& window, const std::string& name, json args = json::object()) {
    args["path"] = name;
    return call(window, kOwnPage, "plugin:store|load", std::move(args));
  };
  // An unsuccessful Answer turns into handle 0, so a failed load leads to a "no store" error later
  // instead of a throw.
  const auto on = [&](const std::string& window, const std::string& command, const Answer& rid, json args = {}) {
    args["rid"] = rid.value_or(0);
    return call(window, kOwnPage, "plugin:store|" + command, std::move(args));
  };
  // Fills main's budget with distinct names.
  for (std::size_t i = 0; i < kMaxLoadedStores; ++i) ASSERT_TRUE(load_in("main", "s" + std::to_string(i) + ".json"));
  // The store over the budget is refused with a message naming 16.
  EXPECT_EQ(load_in("main", "one-more.json"),
            error("command plugin:store|load failed: the page holds 16 stores already, the most it may"));
  // A name main already holds does not count against the budget again.
  const Answer first = load_in("main", "s0.json");  // one loaded already keeps its handle
  ASSERT_TRUE(first);

  // The overlay loads s3 first; main loading the same name then gets the same handle, so both
  // pages share one store.
  const Answer shared = load_in("overlay", "s3.json", {{"autoSave", false}});
  EXPECT_EQ(shared, load_in("main", "s3.json"));
  // get_store in the overlay answers the handle that main's load of s5 gets.
  EXPECT_EQ(call("overlay", kOwnPage, "plugin:store|get_store", {{"path", "s5.json"}}), load_in("main", "s5.json"));
  const Answer own = load_in("overlay", "overlay.json", {{"autoSave", false}});
  ASSERT_TRUE(own);
  // A handle works only in a page that holds it, so the overlay cannot use main's handle for s0.
  EXPECT_EQ(on("overlay", "get", first, {{"key", "k"}}),
            error("command plugin:store|get failed: no store is loaded under handle " + first->dump()));
  ASSERT_TRUE(on("main", "set", shared, {{"key", "k"}, {"value", "kept"}}));
  // This store does not auto-save, so "never saved" lives only in memory.
  ASSERT_TRUE(on("overlay", "set", own, {{"key", "k"}, {"value", "never saved"}}));

  // Main reloads: the stores that only it held are gone, the shared one
  // stays with what was set in it, and the page has its sixteen again.
  shell_.page_navigated("main");
  EXPECT_EQ(on("main", "get", first, {{"key", "k"}}),
            error("command plugin:store|get failed: no store is loaded under handle " + first->dump()));
  EXPECT_EQ(on("main", "get", shared, {{"key", "k"}}),
            error("command plugin:store|get failed: no store is loaded under handle " + shared->dump()));
  // The overlay still holds the shared store, and main's earlier set is still in it.
  EXPECT_EQ(on("overlay", "get", shared, {{"key", "k"}}), Answer(json("kept")));
  for (std::size_t i = 0; i < kMaxLoadedStores; ++i) EXPECT_TRUE(load_in("main", "t" + std::to_string(i) + ".json"));

  // The overlay's window closes: its stores go, with a change that was never
  // saved; the file has what was saved.
  WindowSettings overlay;
  overlay.label = "overlay";
  ASSERT_TRUE(shell_.create_window(overlay));
  ASSERT_TRUE(shell_.close("overlay"));
  EXPECT_EQ(on("overlay", "get", own, {{"key", "k"}}),
            error("command plugin:store|get failed: no store is loaded under handle " + own->dump()));
  // The new load gets a new handle. The file has no "k" because the closed store never saved its
  // change.
  const Answer again = load_in("overlay", "overlay.json");
  ASSERT_TRUE(again);
  EXPECT_NE(again, own);
  EXPECT_EQ(on("overlay", "get", again, {{"key", "k"}}), Answer(json(nullptr)));
}

// A store that saves only when told has no file bound on its size in memory;
// the page's budget bounds it, as it bounds the stores that the page loads.
TEST_F(StoreTest, APagesStoresTakeSoManyBytesWhateverTheyHold) {
  // Without auto-save nothing is written, so only the page's byte budget limits what this store
  // holds in memory.
  const auto rid = load({{"path", "big.json"}, {"autoSave", false}});
  const std::string mebibyte(std::size_t{1} << 20, 'x');
  std::size_t kept = 0;
  Answer refused = json(nullptr);
  // The loop stops at the first refusal, because refused then holds an error.
  for (int i = 0; i < 20 && refused; ++i) {
    auto answer = store("set", rid, {{"key", "k" + std::to_string(i)}, {"value", mebibyte}});
    if (answer)
      ++kept;
    else
      refused = answer;
  }
  // Sixteen values of 1048576 bytes are already 16777216 bytes before keys and JSON, so the
  // sixteenth set crosses the budget and fifteen stay.
  EXPECT_EQ(kept, 15u);
  EXPECT_EQ(refused, error("command plugin:store|set failed: the change is refused: the stores that a page holds would "
                           "take more than 16777216 bytes"));
  EXPECT_EQ(store("length", rid), Answer(json(15)));
  // A store on disk that would take the page past its budget is not loaded.
  write_text(store_folder() / "large.json", json{{"k", std::string(std::size_t{3} << 20, 'y')}}.dump());
  const auto large = own("plugin:store|load", {{"path", "large.json"}});
  ASSERT_FALSE(large);
  EXPECT_NE(large.error().find("the page's stores would take more than 16777216 bytes"), std::string::npos)
      << large.error();
  // The overlay's page holds nothing yet, so the same file loads there.
  EXPECT_TRUE(call("overlay", kOwnPage, "plugin:store|load", {{"path", "large.json"}}));
}

// The stores' files outlive the pages that made them: a page that loads new
// stores after every reload would fill the disk. All stores' files together
// are bounded, whatever page or run made them.
TEST_F(StoreTest, ThePagesOfEveryReloadMakeSoManyStoreFilesAndNoMore) {
  const std::string folder_full =
      "the stores' folder holds 256 files, the most it may; no new store file can be made";
  std::size_t made = 0;
  Answer refused = json(nullptr);
  // Each navigation frees main's per-page budget, so only the folder's file count can stop the
  // loop.
  for (int reload = 0; reload < 20 && refused; ++reload) {
    for (std::size_t i = 0; i < kMaxLoadedStores && refused; ++i) {
      const auto rid = own("plugin:store|load", {{"path", "r" + std::to_string(reload) + "-" + std::to_string(i)}});
      // A set makes the store's file. The answer is kept, or the load's failure when the load was
      // refused.
      refused = rid ? store("set", rid->get<std::uint64_t>(), {{"key", "k"}, {"value", 1}}) : rid;
      made += refused.has_value();
    }
    shell_.page_navigated("main");
  }
  EXPECT_EQ(made, kMaxStoreFiles);
  // Once the folder is full, the failure comes at load time, before any set.
  EXPECT_EQ(refused, error("command plugin:store|load failed: " + folder_full));
  EXPECT_EQ(names_in(store_folder()).size(), kMaxStoreFiles);

  // A store that has its file is loaded and changed as before.
  const auto kept = load({{"path", "r0-0"}});
  EXPECT_EQ(store("set", kept, {{"key", "k"}, {"value", 2}}), Answer(json(nullptr)));
  EXPECT_EQ(on_disk("r0-0"), json({{"k", 2}}));

  // Stores loaded while there was room find none when they are first
  // written: the change is undone (or, when it cannot be, kept in memory).
  ASSERT_TRUE(fs::remove(store_folder() / "r0-1"));
  const auto first = load({{"path", "late-1"}});
  const auto second = load({{"path", "late-2"}});
  EXPECT_EQ(store("set", first, {{"key", "k"}, {"value", 1}}), Answer(json(nullptr)));
  // The first set took the only free slot, so this one is refused and its change undone.
  EXPECT_EQ(store("set", second, {{"key", "k"}, {"value", 1}}),
            error("command plugin:store|set failed: the change is refused: " + folder_full));
  EXPECT_EQ(store("has", second, {{"key", "k"}}), Answer(json(false)));
  // clear cannot be undone this way: the store is left cleared in memory and the write error is
  // reported.
  EXPECT_EQ(store("clear", second),
            error("command plugin:store|clear failed: the change is kept in memory but cannot be written: " +
                  folder_full));
  EXPECT_FALSE(fs::exists(store_folder() / "late-2"));
  EXPECT_EQ(names_in(store_folder()).size(), kMaxStoreFiles);
}

TEST_F(StoreTest, TheStoreFilesTakeSoManyBytesOnDiskTogether) {
  // Files of earlier runs take all but 1 KiB of the bound.
  fs::create_directories(store_folder());
  write_text(store_folder() / "earlier", "");
  fs::resize_file(store_folder() / "earlier", kMaxStoreFolderBytes - 1024);
  const auto rid = load({{"path", "s.json"}});
  // The small store fits in those bytes.
  EXPECT_EQ(store("set", rid, {{"key", "small"}, {"value", "x"}}), Answer(json(nullptr)));

  const std::string kib(1024, 'y');
  // The bytes on disk with `data` written as one store, beside `others`.
  const auto would_take = [](const json& data, std::uintmax_t others = 0) {
    // The file is written as JSON indented by two spaces plus one more byte. The store's own
    // current file is not added, because it is replaced. `others` counts the other stores' files.
    return std::to_string(kMaxStoreFolderBytes - 1024 + others + data.dump(2).size() + 1);
  };
  // The 1024-byte value plus the rest of the indented JSON comes to more than the 1024 free bytes,
  // so the set is refused.
  EXPECT_EQ(store("set", rid, {{"key", "large"}, {"value", kib}}),
            error("command plugin:store|set failed: the change is refused: the stores' files would take " +
                  would_take({{"large", kib}, {"small", "x"}}) + " bytes on disk, more than the 67108864 they may take "
                                                                 "together"));
  EXPECT_EQ(store("has", rid, {{"key", "large"}}), Answer(json(false)));
  EXPECT_EQ(on_disk("s.json"), json({{"small", "x"}}));

  // Without auto-save the change stays in memory and saving is refused.
  const auto manual = load({{"path", "manual.json"}, {"autoSave", false}});
  EXPECT_EQ(store("set", manual, {{"key", "large"}, {"value", kib}}), Answer(json(nullptr)));
  const auto saved = store("save", manual);
  // s.json now counts among the other files, so its size is added to the total.
  EXPECT_EQ(saved ? saved->dump() : saved.error(),
            ("command plugin:store|save failed: the stores' files would take " + would_take({{"large", kib}}, fs::file_size(store_folder() / "s.json")) +
                  " bytes on disk, more than the 67108864 they may take together"));
  EXPECT_FALSE(fs::exists(store_folder() / "manual.json"));

  // In a folder past the bound, a file that shrinks is still written.
  fs::resize_file(store_folder() / "earlier", kMaxStoreFolderBytes + 1);
  EXPECT_EQ(store("delete", rid, {{"key", "small"}}), Answer(json(true)));
  EXPECT_EQ(on_disk("s.json"), json::object());
  EXPECT_EQ(store("set", rid, {{"key", "small"}, {"value", "x"}}),
            error("command plugin:store|set failed: the change is refused: the stores' files would take " +
                  std::to_string(kMaxStoreFolderBytes + 1 + json{{"small", "x"}}.dump(2).size() + 1) +
                  " bytes on disk, more than the 67108864 they may take together"));
}

}  // namespace
}  // namespace fairwind::plugin_test
