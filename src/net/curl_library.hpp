// libcurl, opened when the first address is read or the first request made
// instead of linked: a program that waits for a game, with no client running,
// loads no TLS library. libcurl brings OpenSSL, GnuTLS and a dozen more
// libraries whose loading alone holds about 4 MiB.
//
// A library that cannot be opened (not installed, or too old) is tried again
// when asked after a while, not on every call, so installing it needs no
// restart of the program.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace fairwind::curl {

// The functions of libcurl the program calls.
struct Api {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_header) easy_header;
  decltype(&::curl_share_init) share_init;
  decltype(&::curl_share_setopt) share_setopt;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_free) free;
};

// The library's one ABI since 2006; the package depends on it.
inline constexpr const char* kLibrary = "libcurl.so.4";
// How long a failure to open the library stands before it is tried again.
inline constexpr std::chrono::seconds kRetryOpen{10};

// Opens one library file: once it is open, for good; until then, a failure
// stands for `retry` and the next call after that tries again.
class Loader {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  Loader(std::string library, std::chrono::steady_clock::duration retry, Now now = nullptr);
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // The error says that the HTTP library is missing or cannot be used.
  std::expected<const Api*, std::string> open();

  // Another file to open, tried at the next call; false once a library is
  // open (it stays). For tests of a missing library.
  bool point_at(std::string library);

 private:
  std::string library_;
  std::chrono::steady_clock::duration retry_;
  Now now_;
  std::mutex mutex_;
  Api api_{};
  bool opened_ = false;
  std::string failure_;
  std::optional<std::chrono::steady_clock::time_point> failed_at_;
};

// The process's loader of libcurl (and of its global initialisation).
Loader& process_loader();
std::expected<const Api*, std::string> open();

// The opened library; only for callers that hold something open() made
// possible (a handle, a list, a parsed address).
const Api& api();

}  // namespace fairwind::curl
