// libcurl, opened when the first address is read or the first request made
// instead of linked: a program that waits for a game, with no client running,
// loads no TLS library. libcurl brings OpenSSL, GnuTLS and a dozen more
// libraries whose loading alone holds about 4 MiB.
#pragma once

#include <curl/curl.h>

#include <expected>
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

// Opens the library once (every later call gives the same answer) and runs
// its global initialisation. The error names what is missing.
std::expected<const Api*, std::string> open();

// The opened library; only for callers that hold something open() made
// possible (a handle, a list, a parsed address).
const Api& api();

}  // namespace fairwind::curl
