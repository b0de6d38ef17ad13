/*
 * Tests the path builtins in two layers: the text operations (normalize, dirname, basename,
 * extname, is_absolute, join, resolve) and the named-folder lookup directory are called directly,
 * while serve is reached through serve_call. serve takes a page's plugin:path command by name,
 * reads its JSON arguments and answers with a JSON value or an error text. serve_call sends each
 * command from a fixed main-page caller, with sample_folders and "/work/dir" as the directory
 * resolve starts from.
 */
#include "builtins/path_ops.hpp"

#include <gtest/gtest.h>

namespace fairwind::paths {
namespace {

using nlohmann::json;

// Each row fixes all five text operations for one input. normalize collapses repeated slashes,
// resolves "." and "..", and keeps a trailing slash. It drops ".." above the root ("/../.." gives
// "/") but keeps a leading ".." on a relative path, and an empty path gives ".". dirname works on
// the raw text, so "/home//ann/./x/.." survives. extname is empty for a leading-dot name like
// ".bashrc" but "." for "archive.".
TEST(PathOps, TextOperationsFollowLinuxRules) {
  const struct {
    std::string path;
    std::string normalized, dirname, basename, extname;
    bool absolute;
  } cases[] = {
      {"/home/ann/notes.txt", "/home/ann/notes.txt", "/home/ann", "notes.txt", ".txt", true},
      {"/home//ann/./x/../notes.tar.gz", "/home/ann/notes.tar.gz", "/home//ann/./x/..", "notes.tar.gz", ".gz", true},
      {"a/b/", "a/b/", "a", "b", "", false},
      {"a//b", "a/b", "a", "b", "", false},
      {"notes", "notes", ".", "notes", "", false},
      {".bashrc", ".bashrc", ".", ".bashrc", "", false},
      {"archive.", "archive.", ".", "archive.", ".", false},
      {"..", "..", ".", "..", "", false},
      {"../../a", "../../a", "../..", "a", "", false},
      {"a/../..", "..", "a/..", "..", "", false},
      {"/../..", "/", "/..", "..", "", true},
      {"/", "/", "/", "", "", true},
      {"//", "/", "/", "", "", true},
      {"", ".", ".", "", "", false},
      {"./", "./", ".", ".", "", false},
      {"/a", "/a", "/", "a", "", true},
      {"Мой файл.png", "Мой файл.png", ".", "Мой файл.png", ".png", false},
  };
  for (const auto& c : cases) {
    // The five checks share one loop, so any failure is tagged with the input path.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(normalize(c.path), c.normalized);
    EXPECT_EQ(dirname(c.path), c.dirname);
    EXPECT_EQ(basename(c.path), c.basename);
    EXPECT_EQ(extname(c.path), c.extname);
    EXPECT_EQ(is_absolute(c.path), c.absolute);
  }
}

// Trailing slashes go before the suffix is cut. When the last component equals the suffix, as in
// "/a/.txt", nothing would be left, so the name comes back whole.
TEST(PathOps, BasenameDropsASuffixOnlyWhenSomethingIsLeft) {
  EXPECT_EQ(basename("/a/notes.txt", ".txt"), "notes");
  EXPECT_EQ(basename("/a/notes.txt/", ".txt"), "notes");
  EXPECT_EQ(basename("/a/.txt", ".txt"), ".txt");
  EXPECT_EQ(basename("/a/notes.txt", ".md"), "notes.txt");
}

// join normalizes the concatenation: an empty part is ignored, ".." cancels the part before it,
// and no parts or only empty ones give ".". resolve starts from the given directory and restarts
// at each absolute part ("/x", "y", "/z", "w/" ends as "/z/w"). Unlike join it drops the trailing
// slash, and it stops at "/".
TEST(PathOps, JoinAndResolve) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> joins = {
      {{"a", "b", "c.txt"}, "a/b/c.txt"},
      {{"/a/", "/b/", "c"}, "/a/b/c"},
      {{"a", "", "..", "b"}, "b"},
      {{"a", "../../b"}, "../b"},
      {{}, "."},
      {{"", ""}, "."},
      {{"a", "b/"}, "a/b/"},
  };
  for (const auto& [parts, joined] : joins) EXPECT_EQ(join(parts), joined) << joined;

  const std::vector<std::pair<std::vector<std::string>, std::string>> resolves = {
      {{"a", "b"}, "/work/dir/a/b"},
      {{"/x", "y", "/z", "w/"}, "/z/w"},
      {{"../.."}, "/"},
      {{"../../.."}, "/"},
      {{}, "/work/dir"},
      {{"", "."}, "/work/dir"},
      {{"/"}, "/"},
  };
  for (const auto& [parts, resolved] : resolves) EXPECT_EQ(resolve(parts, "/work/dir"), resolved) << resolved;
}

// Every base folder is set, plus one user folder with a non-ASCII path and an identifier for the
// program's own subfolders.
Folders sample_folders() {
  Folders f;
  f.home = "/home/ann";
  f.config = "/home/ann/.config";
  f.data = "/home/ann/.local/share";
  f.cache = "/home/ann/.cache";
  f.temp = "/tmp";
  f.user.emplace("download", "/home/ann/Загрузки");
  f.identifier = "gg.fairwind-cup.app";
  return f;
}

// Each "app" name joins the identifier to its base folder, and "appLog" adds "logs" under appData.
// Names are case sensitive: "AppData" does not exist at all, while "runtime" and "video" are known
// names this record lacks. A default Folders makes even "appData" unknown rather than nonexistent.
TEST(PathOps, FoldersByNameWithTheProgramsOwnUnderItsIdentifier) {
  const Folders f = sample_folders();
  const std::pair<std::string, std::string> found[] = {
      {"home", "/home/ann"},
      {"config", "/home/ann/.config"},
      {"data", "/home/ann/.local/share"},
      {"localData", "/home/ann/.local/share"},
      {"cache", "/home/ann/.cache"},
      {"temp", "/tmp"},
      {"download", "/home/ann/Загрузки"},
      {"appConfig", "/home/ann/.config/gg.fairwind-cup.app"},
      {"appData", "/home/ann/.local/share/gg.fairwind-cup.app"},
      {"appLocalData", "/home/ann/.local/share/gg.fairwind-cup.app"},
      {"appCache", "/home/ann/.cache/gg.fairwind-cup.app"},
      {"appLog", "/home/ann/.local/share/gg.fairwind-cup.app/logs"},
  };
  for (const auto& [name, path] : found) EXPECT_EQ(directory(name, f), path) << name;

  EXPECT_EQ(directory("runtime", f), std::unexpected("the folder \"runtime\" is not known on this system"));
  EXPECT_EQ(directory("video", f), std::unexpected("the folder \"video\" is not known on this system"));
  EXPECT_EQ(directory("AppData", f), std::unexpected("there is no folder named \"AppData\""));
  Folders homeless;
  EXPECT_EQ(directory("appData", homeless), std::unexpected("the folder \"appData\" is not known on this system"));
}

// The key is prefixed "plugin:path|", and error texts quote it in full.
Answer serve_call(std::string command, const json& args) {
  const PageCaller caller{"main", "main", "fairwind://localhost/", true};
  const std::string key = "plugin:path|" + command;
  return serve(BuiltinCall{caller, key, command, args}, sample_folders(), "/work/dir");
}

// Answers are compared whole, so each row fixes the exact error text: a missing argument, a wrong
// JSON type, or a list item given by its index. A null "ext" means no suffix. resolve_directory
// needs a relative "path" that stays inside the folder once normalized. So ".." and
// "logs/../../other.app/secrets" are refused, while "x..y" is only a name with dots. A JSON array
// in place of the argument object counts as no arguments.
TEST(PathOps, CommandsReadTheirArgumentsByTheCommonRules) {
  const auto error = [](std::string text) { return Answer(std::unexpected(std::move(text))); };
  const struct {
    std::string command;
    json args;
    Answer answer;
  } cases[] = {
      {"basename", {{"path", "/a/b.txt"}}, json("b.txt")},
      {"basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, json("b")},
      {"basename", {{"path", "/a/b.txt"}, {"ext", nullptr}}, json("b.txt")},
      {"dirname", {{"path", "/a/b.txt"}}, json("/a")},
      {"extname", {{"path", "/a/b.txt"}}, json(".txt")},
      {"is_absolute", {{"path", "a"}}, json(false)},
      {"normalize", {{"path", "/a/./b/.."}}, json("/a")},
      {"join", {{"paths", {"a", "b"}}}, json("a/b")},
      {"resolve", {{"paths", {"a"}}}, json("/work/dir/a")},
      {"resolve_directory", {{"directory", "appData"}}, json("/home/ann/.local/share/gg.fairwind-cup.app")},
      {"resolve_directory",
       {{"directory", "appConfig"}, {"path", "sub/./x.json"}},
       json("/home/ann/.config/gg.fairwind-cup.app/sub/x.json")},
      {"basename", json::object(), error("command plugin:path|basename: argument \"path\" is missing")},
      {"dirname", {{"path", 3}}, error("command plugin:path|dirname: argument \"path\" is invalid: expected a text")},
      {"basename",
       {{"path", "a"}, {"ext", false}},
       error("command plugin:path|basename: argument \"ext\" is invalid: expected a text")},
      {"join",
       {{"paths", {"a", 1}}},
       error("command plugin:path|join: argument \"paths\" is invalid: item 1: expected a text")},
      {"resolve",
       {{"paths", "a"}},
       error("command plugin:path|resolve: argument \"paths\" is invalid: expected a list")},
      {"resolve_directory",
       {{"directory", "nowhere"}},
       error("command plugin:path|resolve_directory: argument \"directory\" is invalid: there is no folder named "
             "\"nowhere\"")},
      {"resolve_directory",
       {{"directory", "runtime"}},
       error("command plugin:path|resolve_directory: argument \"directory\" is invalid: the folder \"runtime\" is "
             "not known on this system")},
      {"resolve_directory",
       {{"directory", "appData"}, {"path", "/etc/passwd"}},
       error("command plugin:path|resolve_directory: argument \"path\" is invalid: expected a path relative to the "
             "folder")},
      {"resolve_directory",
       {{"directory", "appData"}, {"path", ".."}},
       error("command plugin:path|resolve_directory: argument \"path\" is invalid: expected a path inside the "
             "folder")},
      {"resolve_directory",
       {{"directory", "appData"}, {"path", "logs/../../other.app/secrets"}},
       error("command plugin:path|resolve_directory: argument \"path\" is invalid: expected a path inside the "
             "folder")},
      {"resolve_directory",
       {{"directory", "appData"}, {"path", "logs/../x..y"}},
       json("/home/ann/.local/share/gg.fairwind-cup.app/x..y")},
      {"normalize", json::array(), error("command plugin:path|normalize: argument \"path\" is missing")},
  };
  for (const auto& c : cases) EXPECT_EQ(serve_call(c.command, c.args), c.answer) << c.command << " " << c.args;
}

}  // namespace
}  // namespace fairwind::paths
