// A store file as a page's store plug-in finds it on disk: loaded, listed,
// changed and written back.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fuzz_input.hpp"
#include "log/log.hpp"
#include "plugins/store.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
  static const fs::path path = [] {
    std::string pattern = (fs::temp_directory_path() / "fairwind-fuzz-store-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    fairwind::log::set_sink([](fairwind::log::Level, std::string_view, std::string_view) {});
    return fs::path(pattern);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder(), ignored)) fs::remove_all(entry.path(), ignored);
  std::ofstream(folder() / "s.json", std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                              static_cast<std::streamsize>(size));

  fairwind::StoreService stores(folder());
  const auto rid = stores.serve("plugin:store|load", "load", {{"path", "s.json"}, {"defaults", {{"d", 1}}}});
  fairwind::fuzz::require(rid.has_value() && rid->is_number_unsigned());
  const nlohmann::json handle = {{"rid", *rid}};
  const auto entries = stores.serve("plugin:store|entries", "entries", handle);
  fairwind::fuzz::require(entries.has_value() && entries->is_array());
  (void)stores.serve("plugin:store|set", "set", {{"rid", *rid}, {"key", "k"}, {"value", *entries}});
  (void)stores.serve("plugin:store|reload", "reload", handle);
  return 0;
}
