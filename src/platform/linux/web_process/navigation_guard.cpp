// Loaded by the web engine into each of the program's web processes: a page's
// script navigation or a server's redirect to an address that the window does
// not follow is stopped here, before its request (with the page's Referer, or
// a form's body) leaves the machine. The window's own checks decide links,
// forms and the answers; this closes what they see only after the request.
#include <webkit2/webkit-web-extension.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/page_origins.hpp"
#include "bridge/trusted_origin.hpp"
#include "platform/linux/web_process_folder.hpp"

namespace {

// Decided by the program's own patterns, handed over when the process starts.
struct Guard {
  fairwind::PageOrigins origins;
  bool loopback = false;
};

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected_response,
                         gpointer data) {
  const auto& guard = *static_cast<const Guard*>(data);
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
  if (const auto replaced =
          fairwind::guard_top_level_request(target, page_uri, redirected_from, guard.origins, guard.loopback))
    webkit_uri_request_set_uri(request, replaced->c_str());
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer guard) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), guard);
}

// The program's patterns, or nothing when what arrived is not what the
// program sends.
std::optional<Guard> guard_from(GVariant* data) {
  if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE(fairwind::linux_shell::kNavigationGuardDataType)))
    return std::nullopt;
  const gchar** texts = nullptr;  // the array is ours, its texts the variant's
  gboolean loopback = FALSE;
  g_variant_get(data, "(^a&sb)", &texts, &loopback);
  std::vector<std::string> patterns;
  for (const gchar** text = texts; *text != nullptr; ++text) patterns.emplace_back(*text);
  g_free(static_cast<gpointer>(texts));
  auto origins = fairwind::PageOrigins::compile(patterns);
  if (!origins) return std::nullopt;
  return Guard{std::move(*origins), loopback != FALSE};
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  // One extension per web process, alive as long as the process.
  static std::optional<Guard> guard;
  guard = guard_from(const_cast<GVariant*>(data));
  // Without the program's patterns the guard would take the program's own
  // pages for foreign ones and stop every load: the windows' own checks then
  // stand alone, as without the module.
  if (!guard) {
    g_warning("the navigation guard got no page patterns from the program: it stays off");
    return;
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), &*guard);
}
