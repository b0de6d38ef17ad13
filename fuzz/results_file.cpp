// The results file ("state.json") as the program reads it at start: what
// reads writes back to the same text, also through the shared state, and a
// file that does not read is set aside.
#include <filesystem>
#include <fstream>

#include "fuzz_input.hpp"
#include "results/saved_results.hpp"

namespace fs = std::filesystem;
using fairwind::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fairwind::fuzz::silence_log();
  const std::string_view text = fairwind::fuzz::text_of(data, size);

  if (auto saved = fairwind::parse_saved_results(text)) {
    const std::string written = fairwind::serialize_saved_results(*saved);
    const auto again = fairwind::parse_saved_results(written);
    require(again.has_value() && fairwind::serialize_saved_results(*again) == written);
    fairwind::AppState state;
    fairwind::restore_saved_results(state, *saved);
    require(fairwind::serialize_saved_results(fairwind::saved_part_of(state)) == written);
  }

  const fs::path& folder = fairwind::fuzz::empty_scratch_folder("results_file");
  std::ofstream(folder / "state.json", std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  fairwind::ResultsKeeper keeper(folder, {});
  const auto loaded = keeper.load();
  require(loaded.has_value() == fairwind::parse_saved_results(text).has_value() || text.size() > (4u << 20));
  require(loaded.has_value() || !fs::exists(folder / "state.json"));
  return 0;
}
