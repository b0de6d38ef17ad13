/*
 * Checks the app builtin group through its serve entry point: the fixed facts it reports, how the
 * bundle type is taken from a path, and how event listeners are kept for each page. serve_call
 * builds the caller and the "plugin:app|" key from a page label, so each label acts as a separate
 * page owning its own listeners.
 */
#include "builtins/app_info.hpp"

#include <gtest/gtest.h>

namespace fairwind::app_info {
namespace {

using nlohmann::json;

// Facts handed to serve; each fact command below answers its field unchanged.
const AppFacts kFacts{"Fairwind", "1.6.10", "gg.fairwind-cup.app", "none", "2.44.3"};

Answer serve_call(const std::string& webview, std::string command, const json& args, PageListeners& listeners) {
  // The label fills the caller's first two fields while the address stays fixed, so only the label
  // tells pages apart here.
  const PageCaller caller{webview, webview, "https://fairwind-cup.gg/", true};
  const std::string key = "plugin:app|" + command;
  return serve(BuiltinCall{caller, key, command, args}, kFacts, listeners);
}

TEST(AppInfo, AnswersWhatTheProgramSaysOfItself) {
  PageListeners listeners;
  EXPECT_EQ(serve_call("main", "name", json::object(), listeners), json("Fairwind"));
  EXPECT_EQ(serve_call("main", "version", json::object(), listeners), json("1.6.10"));
  EXPECT_EQ(serve_call("main", "identifier", json::object(), listeners), json("gg.fairwind-cup.app"));
  EXPECT_EQ(serve_call("main", "bundle_type", json::object(), listeners), json("none"));
  EXPECT_EQ(serve_call("main", "shell_version", json::object(), listeners), json("2.44.3"));

  // Only an absolute path ending in .AppImage yields "appimage"; a null path and a bare file name
  // give "none".
  EXPECT_EQ(bundle_type_from("/home/ann/Fairwind-1.6.10-x86_64.AppImage"), "appimage");
  EXPECT_EQ(bundle_type_from(nullptr), "none");
  EXPECT_EQ(bundle_type_from("Fairwind.AppImage"), "none");  // the runtime always names it absolutely
}

TEST(AppInfo, ListenersBelongToThePageThatRegisteredThem) {
  PageListeners listeners;
  const json back{{"event", "back-button"}, {"handler", 7}};
  EXPECT_EQ(serve_call("main", "register_listener", back, listeners), json(nullptr));
  ASSERT_EQ(listeners.targets("back-button").size(), 1u);
  EXPECT_EQ(listeners.targets("back-button")[0].webview, "main");

  // Another page cannot remove it.
  EXPECT_EQ(serve_call("overlay", "remove_listener", back, listeners),
            Answer(std::unexpected("command plugin:app|remove_listener failed: this page has no listener 7 for "
                                   "\"back-button\"")));
  // Removal by the owning page succeeds and leaves the event with no target.
  EXPECT_EQ(serve_call("main", "remove_listener", back, listeners), json(nullptr));
  EXPECT_TRUE(listeners.targets("back-button").empty());

  // Event names allow only letters, digits and -/:_, and a handler must be a whole number within
  // 64 bits; a fraction such as 1.5 is refused, not truncated.
  EXPECT_EQ(serve_call("main", "register_listener", {{"event", "a b"}, {"handler", 1}}, listeners),
            Answer(std::unexpected("command plugin:app|register_listener: argument \"event\" is invalid: event names "
                                   "may hold only letters, digits, '-', '/', ':' and '_'")));
  EXPECT_EQ(serve_call("main", "register_listener", {{"event", "x"}}, listeners),
            Answer(std::unexpected("command plugin:app|register_listener: argument \"handler\" is missing")));
  EXPECT_EQ(serve_call("main", "register_listener", {{"event", "x"}, {"handler", 1.5}}, listeners),
            Answer(std::unexpected("command plugin:app|register_listener: argument \"handler\" is invalid: expected a "
                                   "whole number from 0 to 18446744073709551615")));
}

}  // namespace
}  // namespace fairwind::app_info

namespace fairwind::app_info {
namespace {

TEST(AppInfo, APageListensAtMostSoManyTimes) {
  PageListeners listeners;
  // Fills the page to exactly kMaxListenersPerPage listeners spread over seven event names, so the
  // limit is shown to count the page's listeners across all events.
  for (std::uint64_t id = 1; id <= kMaxListenersPerPage; ++id)
    ASSERT_EQ(
        serve_call("main", "register_listener", {{"event", "e" + std::to_string(id % 7)}, {"handler", id}}, listeners),
        json(nullptr));
  // The same listener again is no new one.
  EXPECT_EQ(serve_call("main", "register_listener", {{"event", "e1"}, {"handler", 1}}, listeners), json(nullptr));
  // A new handler past the limit is refused for main, while overlay still has room because the
  // limit holds per page.
  EXPECT_EQ(serve_call("main", "register_listener", {{"event", "e1"}, {"handler", 5000}}, listeners),
            Answer(std::unexpected("command plugin:app|register_listener failed: the page listens 1024 times already, "
                                   "the most it may")));
  EXPECT_EQ(serve_call("overlay", "register_listener", {{"event", "e1"}, {"handler", 5000}}, listeners), json(nullptr));
}

}  // namespace
}  // namespace fairwind::app_info
