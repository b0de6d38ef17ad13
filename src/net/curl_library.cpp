/*
 * Opens libcurl at run time with dlopen and fills an Api table of its functions. The process-wide
 * Loader keeps a failure for a retry interval and, once loading succeeds, keeps the library for
 * good. The free open() caches the Loader's result in an atomic so later calls skip the lock.
 */
#include "net/curl_library.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdlib>

namespace fairwind::curl {

namespace {

template <typename Function>
void find(void* library, const char* name, Function& slot, std::string& missing) {
  // dlsym gives an object pointer; POSIX makes it convertible to a function's.
  slot = reinterpret_cast<Function>(dlsym(library, name));
  // Only the first missing name is kept, for the error text; the remaining lookups still run.
  if (slot == nullptr && missing.empty()) missing = name;
}

std::expected<void, std::string> load(const std::string& name, Api& api) {
  // Never closed once usable: a detached thread may still send while the
  // process ends.
  void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = dlerror();
    return std::unexpected(fmt::format("the HTTP library is missing: {} cannot be loaded ({})", name,
                                       error != nullptr ? error : "no reason given"));
  }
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
  if (!missing.empty()) {
    // A newer library installed later is opened afresh.
    dlclose(library);
    return std::unexpected(
        fmt::format("the HTTP library cannot be used: {} has no {} (libcurl 7.83 or later is needed)", name, missing));
  }
  // Runs only once every function is found; its failure is returned like the others and stands for
  // the retry interval.
  if (const CURLcode code = api.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
    return std::unexpected(fmt::format("the HTTP library cannot be used: {}", api.easy_strerror(code)));
  return {};
}

}  // namespace

Loader::Loader(std::string library, std::chrono::steady_clock::duration retry, Now now)
    : library_(std::move(library)), retry_(retry), now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
}

std::expected<const Api*, std::string> Loader::open() {
  std::lock_guard lock(mutex_);
  if (opened_) return &api_;
  const auto now = now_();
  // Example with a 10 s retry: a failure at t = 0 is returned again at t = 4 without a new
  // attempt; at t = 10 the difference is not below retry_, so loading runs again.
  if (failed_at_ && now - *failed_at_ < retry_) return std::unexpected(failure_);
  Api api{};
  if (auto loaded = load(library_, api); !loaded) {
    failure_ = loaded.error();
    failed_at_ = now;
    return std::unexpected(failure_);
  }
  // api_ is written only on success, so it stays zeroed while no load has worked.
  api_ = api;
  opened_ = true;
  return &api_;
}

bool Loader::point_at(std::string library) {
  std::lock_guard lock(mutex_);
  if (opened_) return false;
  library_ = std::move(library);
  // Clearing the failure time lets the next open() try the new file at once.
  failed_at_.reset();
  return true;
}

Loader& process_loader() {
  static Loader loader(kLibrary, kRetryOpen);
  return loader;
}

std::expected<const Api*, std::string> open() {
  // Once open, the library is read without the loader's lock.
  static std::atomic<const Api*> opened = nullptr;
  if (const Api* api = opened.load(std::memory_order_acquire)) return api;
  auto api = process_loader().open();
  // Release here pairs with the acquire above, so a thread that sees the pointer also sees the
  // filled table. Threads that race past the fast path both reach the locked loader, which returns
  // the same pointer.
  if (api) opened.store(*api, std::memory_order_release);
  return api;
}

const Api& api() {
  const auto opened = open();
  // Nothing calls this without having opened the library first.
  if (!opened) std::abort();
  return **opened;
}

}  // namespace fairwind::curl
