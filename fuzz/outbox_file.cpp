// An outbox entry file as the program finds it in its results folder: the
// first line names the file, the rest is its content. The content read as an
// entry writes back to the same entry; the folder read with it keeps the two
// waiting entries beside it, a new entry takes a number above every one on
// disk, and the folder read again gives the same entries in the same order.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "fuzz_input.hpp"
#include "results/outbox.hpp"

namespace fs = std::filesystem;
using fairwind::fuzz::require;

namespace {

const fairwind::UtcTime kMade{std::chrono::milliseconds(1'797'292'800'000)};

fairwind::OutboxEntry waiting(std::uint64_t game_id) {
  return {0,
          fairwind::OutboxKind::BracketResult,
          "m-1",
          "t-1",
          "https://fairwind-cup.gg",
          R"({"gameData":{"gameId":1}})",
          game_id,
          true,
          3,
          kMade,
          fairwind::SeriesScore{1, 0}};
}

// A name the fuzzed file may take: one plain name inside the folder.
bool plain_name(std::string_view name) {
  return !name.empty() && name.size() <= 200 && name != "." && name != ".." && name != "failed" &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fairwind::fuzz::silence_log();
  const auto fields = fairwind::fuzz::fields_of(fairwind::fuzz::text_of(data, size), 2);
  const std::string_view name = fields[0];
  const std::string_view content = fields[1];

  if (auto entry = fairwind::parse_outbox_entry(content)) {
    const auto again = fairwind::parse_outbox_entry(fairwind::serialize_outbox_entry(*entry));
    require(again.has_value() && *again == *entry);
  }
  if (auto failed = fairwind::parse_failed_outbox_entry(content)) {
    const auto again = fairwind::parse_failed_outbox_entry(fairwind::serialize_failed_outbox_entry(*failed));
    require(again.has_value() && *again == *failed);
  }

  const fs::path folder = fairwind::fuzz::empty_scratch_folder("outbox_file") / "results";
  std::vector<fairwind::OutboxEntry> originals;
  {
    fairwind::Outbox writer(folder);
    writer.load();
    for (std::uint64_t game : {11, 12}) {
      auto added = writer.add(waiting(game));
      require(added.has_value());
      originals.push_back(*added);
    }
  }
  if (!plain_name(name)) return 0;
  std::ofstream(folder / std::string(name), std::ios::binary)
      .write(content.data(), static_cast<std::streamsize>(content.size()));

  fairwind::Outbox reader(folder);
  reader.load();
  const auto loaded = reader.entries();
  require(std::ranges::is_sorted(loaded, std::ranges::less{}, &fairwind::OutboxEntry::sequence));
  require(std::ranges::adjacent_find(loaded, {}, &fairwind::OutboxEntry::sequence) == loaded.end());
  // A waiting entry whose file the input did not replace is still there.
  for (const auto& original : originals) {
    const auto file = fmt::format("{:016}.json", original.sequence);
    if (name == file) continue;
    require(std::ranges::find(loaded, original) != loaded.end());
  }

  auto next = waiting(13);
  next.created = kMade + std::chrono::milliseconds(1);
  const auto added = reader.add(next);
  std::uint64_t highest = 0;
  for (const auto& e : loaded) highest = std::max(highest, e.sequence);
  if (added) {
    require(added->sequence > highest);
  } else {
    require(added.error() == "the outbox has no entry number left");
  }
  fairwind::Outbox again(folder);
  again.load();
  require(again.entries() == reader.entries());
  return 0;
}
