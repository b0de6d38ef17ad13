// Lookup and decode of the embedded files: what a page load of the
// application's own origin costs per file, beside a raw Brotli decode of the
// same bytes into a buffer of the known size.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <vector>

#include "assets/assets.hpp"
#include "context/app_config.hpp"
#include "fairwind/settings.hpp"

namespace {

// The benchmark argument indexes this array, so the DenseRange(0, 4) in each registration below
// must stay in step with its five entries.
const char* const kPaths[] = {"/index.html", "/overlay.html", "/public/riot.txt", "/public/icons/icon-512x512.png",
                              "/public/banners/result-fon.jpg"};

void BM_Lookup(benchmark::State& state) {
  // The asset table is fetched before the loop, so only the map lookup is timed; the entry it
  // finds is never decoded here.
  const auto assets = fairwind::embedded_assets();
  const char* path = kPaths[state.range(0)];
  state.SetLabel(path);
  for (auto _ : state) benchmark::DoNotOptimize(assets.files.find(path));
}
BENCHMARK(BM_Lookup)->DenseRange(0, 4);

void BM_LookupAbsent(benchmark::State& state) {
  const auto assets = fairwind::embedded_assets();
  // Times a path that is not in the table, the lookup's miss case.
  for (auto _ : state) benchmark::DoNotOptimize(assets.files.find("/public/images/docs/tiles/missing.svg"));
}
BENCHMARK(BM_LookupAbsent);

void BM_LookupAndDecode(benchmark::State& state) {
  const auto assets = fairwind::embedded_assets();
  const char* path = kPaths[state.range(0)];
  state.SetLabel(path);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Every path in kPaths must exist, since the result of get is dereferenced; the decoded sizes
    // summed here give the reported throughput.
    auto decoded = assets.get(path);
    bytes += decoded->size();
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_LookupAndDecode)->DenseRange(0, 4);

void BM_Baseline_RawBrotliDecode(benchmark::State& state) {
  const auto assets = fairwind::embedded_assets();
  const char* path = kPaths[state.range(0)];
  state.SetLabel(path);
  // The stored bytes and an output buffer exactly as large as the decoded file, so the raw decoder
  // never has to grow a buffer.
  const auto compressed = *assets.files.find(path);
  std::vector<std::uint8_t> out(assets.get(path)->size());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // BrotliDecoderDecompress reads size as the buffer's room and writes back the number of bytes
    // produced, so it is reset on each iteration.
    std::size_t size = out.size();
    const auto result = BrotliDecoderDecompress(compressed.size(), compressed.data(), &size, out.data());
    bytes += size;
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Baseline_RawBrotliDecode)->DenseRange(0, 4);

void BM_ServePage(benchmark::State& state) {
  const auto assets = fairwind::embedded_assets();
  // The policy is built once outside the loop, so only serving the page is timed.
  const auto policy = fairwind::content_security_policy(fairwind::settings::production_domain);
  for (auto _ : state) benchmark::DoNotOptimize(fairwind::serve_asset(assets, policy, "/overlay"));
}
BENCHMARK(BM_ServePage);

}  // namespace
