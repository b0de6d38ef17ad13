#include "net/curl_library.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <cstdlib>

namespace fairwind::curl {

namespace {

// The library's one ABI since 2006; the package depends on it.
constexpr const char* kLibrary = "libcurl.so.4";

template <typename Function>
void find(void* library, const char* name, Function& slot, std::string& missing) {
  // dlsym gives an object pointer; POSIX makes it convertible to a function's.
  slot = reinterpret_cast<Function>(dlsym(library, name));
  if (slot == nullptr && missing.empty()) missing = name;
}

std::expected<const Api*, std::string> load() {
  // Never closed: a detached thread may still send while the process ends.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = dlerror();
    return std::unexpected(fmt::format("libcurl cannot be loaded: {}", error != nullptr ? error : kLibrary));
  }
  static Api api;
  std::string missing;
  find(library, "curl_global_init", api.global_init, missing);
  find(library, "curl_easy_init", api.easy_init, missing);
  find(library, "curl_easy_cleanup", api.easy_cleanup, missing);
  find(library, "curl_easy_reset", api.easy_reset, missing);
  find(library, "curl_easy_setopt", api.easy_setopt, missing);
  find(library, "curl_easy_getinfo", api.easy_getinfo, missing);
  find(library, "curl_easy_perform", api.easy_perform, missing);
  find(library, "curl_easy_strerror", api.easy_strerror, missing);
  find(library, "curl_easy_header", api.easy_header, missing);
  find(library, "curl_share_init", api.share_init, missing);
  find(library, "curl_share_setopt", api.share_setopt, missing);
  find(library, "curl_slist_append", api.slist_append, missing);
  find(library, "curl_slist_free_all", api.slist_free_all, missing);
  find(library, "curl_url", api.url, missing);
  find(library, "curl_url_cleanup", api.url_cleanup, missing);
  find(library, "curl_url_set", api.url_set, missing);
  find(library, "curl_url_get", api.url_get, missing);
  find(library, "curl_free", api.free, missing);
  if (!missing.empty())
    return std::unexpected(
        fmt::format("libcurl cannot be used: {} has no {} (version 7.83 or later is needed)", kLibrary, missing));
  if (const CURLcode code = api.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
    return std::unexpected(fmt::format("libcurl cannot be used: {}", api.easy_strerror(code)));
  return &api;
}

}  // namespace

std::expected<const Api*, std::string> open() {
  static const std::expected<const Api*, std::string> opened = load();
  return opened;
}

const Api& api() {
  const auto opened = open();
  // Nothing calls this without having opened the library first.
  if (!opened) std::abort();
  return **opened;
}

}  // namespace fairwind::curl
