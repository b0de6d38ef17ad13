// Lookup and decode of the embedded files: what a page load of the
// application's own origin costs per file.
#include <benchmark/benchmark.h>

#include "assets/assets.hpp"
#include "context/app_config.hpp"
#include "fairwind/settings.hpp"

namespace {

const char* const kPaths[] = {"/index.html", "/overlay.html", "/public/riot.txt", "/public/icons/icon-512x512.png",
                              "/public/banners/result-fon.jpg"};

void BM_Lookup(benchmark::State& state) {
  const auto assets = fairwind::embedded_assets();
  const char* path = kPaths[state.range(0)];
  state.SetLabel(path);
  for (auto _ : state) benchmark::DoNotOptimize(assets.files.find(path));
}
BENCHMARK(BM_Lookup)->DenseRange(0, 4);

void BM_LookupAbsent(benchmark::State& state) {
  const auto assets = fairwind::embedded_assets();
  for (auto _ : state) benchmark::DoNotOptimize(assets.files.find("/public/images/docs/tiles/missing.svg"));
}
BENCHMARK(BM_LookupAbsent);

void BM_LookupAndDecode(benchmark::State& state) {
  const auto assets = fairwind::embedded_assets();
  const char* path = kPaths[state.range(0)];
  state.SetLabel(path);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto decoded = assets.get(path);
    bytes += decoded->size();
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_LookupAndDecode)->DenseRange(0, 4);

void BM_ServePage(benchmark::State& state) {
  const auto assets = fairwind::embedded_assets();
  const auto policy = fairwind::content_security_policy(fairwind::settings::production_domain);
  for (auto _ : state) benchmark::DoNotOptimize(fairwind::serve_asset(assets, policy, "/overlay"));
}
BENCHMARK(BM_ServePage);

}  // namespace
