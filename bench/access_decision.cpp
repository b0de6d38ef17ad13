// One access decision, as the shell makes it for every built-in command a
// page invokes.
#include <benchmark/benchmark.h>

#include <string>

#include "fairwind/settings.hpp"
#include "permissions/access.hpp"

namespace {

const fairwind::AccessControl& table() {
  static const fairwind::AccessControl access = fairwind::build_access_control();
  return access;
}

void decide(benchmark::State& state, std::string_view key, std::string_view window, const std::string& url,
            bool local) {
  const auto& access = table();
  for (auto _ : state) {
    auto status = fairwind::check_access(access, key, window, window, url, local);
    benchmark::DoNotOptimize(status);
  }
}

// The longest list; a loopback page passes three local grants and three other
// patterns before its own matches.
void BM_RemoteLastGrant(benchmark::State& state) {
  decide(state, "plugin:window|is_fullscreen", "main", "http://127.0.0.1:5173/index.html", false);
}
BENCHMARK(BM_RemoteLastGrant);

void BM_RemoteFirstPattern(benchmark::State& state) {
  decide(state, "plugin:event|listen", "main",
         std::string("https://test.") + fairwind::settings::production_domain + "/", false);
}
BENCHMARK(BM_RemoteFirstPattern);

void BM_LocalPage(benchmark::State& state) {
  decide(state, "plugin:event|listen", "overlay", "fairwind://localhost/overlay.html", true);
}
BENCHMARK(BM_LocalPage);

// Every grant scanned and none matching: a foreign page.
void BM_RefusedForeignPage(benchmark::State& state) {
  decide(state, "plugin:window|is_fullscreen", "main", "https://evil.example/", false);
}
BENCHMARK(BM_RefusedForeignPage);

void BM_RefusedUnknownKey(benchmark::State& state) {
  decide(state, "plugin:window|set_position", "main", "fairwind://localhost/", true);
}
BENCHMARK(BM_RefusedUnknownKey);

void BM_BuildTable(benchmark::State& state) {
  for (auto _ : state) {
    auto access = fairwind::build_access_control();
    benchmark::DoNotOptimize(access);
  }
}
BENCHMARK(BM_BuildTable)->Unit(benchmark::kMillisecond);

}  // namespace
