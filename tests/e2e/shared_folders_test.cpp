// The program's data and settings folders named in a shared place, where
// another user made the program's folders first and planted a store and a
// settings file in them: nothing they planted is read, and nothing of the
// player's (stores, results, window placements) is written there; the
// folders under the home folder stand in.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "e2e/e2e_fixture.hpp"
#include "fairwind/settings.hpp"
#include "support/foreign_listener.hpp"

namespace fairwind::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SharedProgramFolders : public EndToEnd {};

// Everything below `folder`, as paths relative to it.
std::vector<std::string> everything_below(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (fs::recursive_directory_iterator it(folder, ignored), end; !ignored && it != end; it.increment(ignored))
    found.push_back(fs::relative(it->path(), folder).string());
  std::sort(found.begin(), found.end());
  return found;
}

std::string content_of(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(SharedProgramFolders, WhatAnotherUserPlantedIsNeverReadAndNothingIsWrittenThere) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make files of another user";
  const std::string id = settings::identifier;
  // Shared like /tmp: root's, sticky, open to all; the other user's
  // folders of the program in them, open to all as well.
  const fs::path shared_data = home() / "shared-data";
  const fs::path shared_config = home() / "shared-config";
  const auto plant = [](const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    ::chmod(file.c_str(), 0666);
    for (fs::path step = file; step.filename() != "shared-data" && step.filename() != "shared-config";
         step = step.parent_path()) {
      ASSERT_EQ(::chown(step.c_str(), test::kThrowAwayUid, test::kThrowAwayUid), 0) << step;
      if (fs::is_directory(step)) ::chmod(step.c_str(), 0777);
    }
  };
  plant(shared_data / id / "stores" / "auth.json", R"({"token":"PLANTED-BY-ATTACKER"})");
  plant(shared_config / id / "app-settings.json", R"({"desktop-settings":{"updateChannel":"test"}})");
  for (const auto& shared : {shared_data, shared_config}) ::chmod(shared.c_str(), 01777);
  const auto planted_data = everything_below(shared_data);
  const auto planted_config = everything_below(shared_config);

  platform({{"preloader", {step::emit("preloader:ready")}},
            {"main",
             {step::call("plugin:store|load", {{"path", "auth.json"}}, "load"),
              step::call("plugin:store|get", {{"rid", {{"$answer", "load"}}}, {"key", "token"}}, "get"),
              step::call("plugin:store|set",
                         {{"rid", {{"$answer", "load"}}}, {"key", "token"}, {"value", "the-players-own"}}, "set"),
              step::mark("done")}}});
  start_program({"XDG_DATA_HOME=" + shared_data.string(), "XDG_CONFIG_HOME=" + shared_config.string()});
  ASSERT_TRUE(wait_for_main_mark("done")) << platform().transcript();
  const auto got = platform().wait_answer("main", "get");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->kind(), "answer") << got->body.dump();
  EXPECT_EQ(got->value(), json(nullptr)) << got->body.dump();
  EXPECT_EQ(program().terminate(20s), 0);

  // Their folders hold what they planted, no more, and it is as it was.
  EXPECT_EQ(everything_below(shared_data), planted_data);
  EXPECT_EQ(everything_below(shared_config), planted_config);
  EXPECT_EQ(content_of(shared_data / id / "stores" / "auth.json"), R"({"token":"PLANTED-BY-ATTACKER"})");
  // The player's own folders stand in: the store, the results, the
  // window placements.
  const fs::path data = home() / ".local" / "share" / id;
  EXPECT_NE(content_of(data / "stores" / "auth.json").find("the-players-own"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(data / "results"));
  EXPECT_TRUE(fs::exists(home() / ".config" / id / ".window-state.json"));
  const std::string log = program_output();
  EXPECT_NE(log.find("the program's data is not kept in " + (shared_data / id).string()), std::string::npos) << log;
  EXPECT_NE(log.find("the program's settings is not kept in " + (shared_config / id).string()), std::string::npos)
      << log;
  EXPECT_NE(log.find("(channel: stable)"), std::string::npos) << log;
}

}  // namespace
}  // namespace fairwind::e2e
