// A store file as a page's store plug-in finds it on disk: loaded, listed,
// changed and written back.
#include <filesystem>
#include <fstream>

#include "fuzz_input.hpp"
#include "plugins/store.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fairwind::fuzz::silence_log();
  const fs::path& folder = fairwind::fuzz::empty_scratch_folder("store");
  // The fuzz bytes become the store file unchanged, so the load meets any content, including text
  // that is not JSON.
  std::ofstream(folder / "s.json", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  fairwind::StoreService stores(folder);
  const auto rid = stores.serve("main", "plugin:store|load", "load", {{"path", "s.json"}, {"defaults", {{"d", 1}}}});
  // Whatever the file holds, the load must succeed and give an unsigned resource id; an unreadable
  // file is not allowed to fail the load.
  fairwind::fuzz::require(rid.has_value() && rid->is_number_unsigned());
  const nlohmann::json handle = {{"rid", *rid}};
  const auto entries = stores.serve("main", "plugin:store|entries", "entries", handle);
  // The listing must be an array; the lines after this store it back under "k" and reload the file
  // after that write.
  fairwind::fuzz::require(entries.has_value() && entries->is_array());
  (void)stores.serve("main", "plugin:store|set", "set", {{"rid", *rid}, {"key", "k"}, {"value", *entries}});
  (void)stores.serve("main", "plugin:store|reload", "reload", handle);
  return 0;
}
