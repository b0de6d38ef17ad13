// The web app saves no files on the player's computer: whatever a page or a
// frame in it would download (an answer sent as an attachment, a link with
// "download", a file a script makes) is refused and logged, and nothing is
// written. Left to the engine, such a file went into the player's home folder
// without a question, under the name the page chose.
#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "log/log.hpp"
#include "platform/linux/shell_parts.hpp"
#include "text/ascii.hpp"
#include "url/url.hpp"

namespace fairwind::linux_shell {
namespace {

constexpr const char* kWindowOfView = "fairwind-window";

std::string label_of(WebKitWebView* view) {
  const auto* label =
      view != nullptr ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), kWindowOfView)) : nullptr;
  return label != nullptr ? label : "?";
}

// Once a download has been cancelled, the engine still asks where to put it:
// nowhere, and the question counts as answered.
gboolean on_decide_destination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  webkit_download_cancel(download);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  refuse_download(label_of(webkit_download_get_web_view(download)), uri != nullptr ? uri : "");
}

}  // namespace

void name_view(WebKitWebView* view, std::string_view label) {
  g_object_set_data_full(G_OBJECT(view), kWindowOfView, g_strndup(label.data(), label.size()), g_free);
}

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition =
      headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  if (disposition == nullptr) return false;
  // The engine's own reading: the disposition's first word, whatever follows
  // it (a broken file name included).
  std::string_view kind(disposition);
  kind = kind.substr(0, kind.find(';'));
  while (!kind.empty() && (kind.front() == ' ' || kind.front() == '\t')) kind.remove_prefix(1);
  while (!kind.empty() && (kind.back() == ' ' || kind.back() == '\t')) kind.remove_suffix(1);
  return equals_ignoring_ascii_case(kind, "attachment");
}

std::string address_for_log(std::string_view address) {
  std::string_view inner = address;
  const bool blob = inner.starts_with("blob:");
  if (blob) inner.remove_prefix(5);
  if (const auto url = Url::parse(inner); url && !url->host.empty())
    return blob ? "a blob: address of " + url->origin() : url->origin();
  const auto colon = address.find(':');
  const auto scheme = address.substr(0, colon);
  const bool valid = colon != std::string_view::npos && !scheme.empty() && g_ascii_isalpha(scheme.front()) &&
                     std::ranges::all_of(scheme, [](char c) { return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.'; });
  return valid ? "a " + ascii_lowered(scheme) + ": address" : "an address without a scheme";
}

void refuse_download(std::string_view label, std::string_view address) {
  log::warn(kTarget, "Window {}: a download from {} was refused: pages save no files on this computer", label,
            address_for_log(address));
}

void refuse_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace fairwind::linux_shell
