// scripts/run.sh as a player runs it: which build it asks CMake for. CMake is
// stood in for by a script that records its arguments, so nothing is built.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

void write_script(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
  fs::permissions(file, fs::perms::owner_all);
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RunScriptTest, BuildsAReleaseBuildOfTheProgramAlone) {
  std::string pattern = (fs::temp_directory_path() / "fairwind-run-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  const fs::path repo = root / "repo";
  fs::create_directories(repo / "scripts");
  for (const char* script : {"run.sh", "build-program.sh"})
    fs::copy_file(fs::path(FAIRWIND_SOURCE_DIR) / "scripts" / script, repo / "scripts" / script);
  write_script(repo / "scripts" / "install-deps.sh", "#!/bin/sh\n");
  // The stand-in records each call and, for the build, leaves a program that
  // says it ran.
  write_script(root / "bin" / "cmake",
               "#!/bin/sh\necho \"$*\" >> '" + (root / "cmake-calls").string() +
                   "'\nif [ \"$1\" = --build ]; then mkdir -p build; printf '#!/bin/sh\\necho started\\n' > "
                   "build/fairwind; chmod +x build/fairwind; fi\n");
  const std::string command = "cd '" + repo.string() + "' && PATH='" + (root / "bin").string() +
                              ":/usr/bin:/bin' DISPLAY=:0 bash scripts/run.sh 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    EXPECT_EQ(::pclose(pipe), 0) << output;
  }
  EXPECT_EQ(output, "started\n");
  const std::string calls = read_text(root / "cmake-calls");
  EXPECT_NE(calls.find("-DCMAKE_BUILD_TYPE=Release"), std::string::npos) << calls;
  EXPECT_NE(calls.find("-DFAIRWIND_BUILD_TESTS=OFF"), std::string::npos) << calls;
  EXPECT_NE(calls.find("-DFAIRWIND_BUILD_BENCH=OFF"), std::string::npos) << calls;
  EXPECT_NE(calls.find("--build build --target fairwind"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("RelWithDebInfo"), std::string::npos) << calls;
  fs::remove_all(root);
}

}  // namespace
