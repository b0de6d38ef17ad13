// Loaded by the web engine into each of the program's web processes: a page's
// script navigation or a server's redirect to an address that the window does
// not follow is stopped here, before its request (with the page's Referer, or
// a form's body) leaves the machine. The window's own checks decide links,
// forms and the answers; this closes what they see only after the request.
#include <webkit2/webkit-web-extension.h>

#include <optional>
#include <string_view>

#include "bridge/trusted_origin.hpp"

namespace {

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected_response,
                         gpointer) {
  const char* target = webkit_uri_request_get_uri(request);
  const char* page_uri = webkit_web_page_get_uri(page);
  if (target == nullptr || page_uri == nullptr) return FALSE;
  std::optional<std::string_view> redirected_from;
  if (redirected_response != nullptr) {
    const char* previous = webkit_uri_response_get_uri(redirected_response);
    redirected_from = previous != nullptr ? previous : "";
  }
  // Cancelling the request outright would leave the window on an empty
  // document; an address nobody serves fails the load and keeps the page.
  if (const auto replaced = fairwind::guard_top_level_request(target, page_uri, redirected_from))
    webkit_uri_request_set_uri(request, replaced->c_str());
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
