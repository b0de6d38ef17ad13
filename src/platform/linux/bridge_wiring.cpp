// The Linux shell's side of the page bridge: the scripts every page gets,
// the pages' calls arriving as script messages and their answers, events
// delivered to pages and to native listeners, and the application's own
// origin served from the embedded files.
#include <webkit2/webkit2.h>

#include <chrono>

#include "assets/assets.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "platform/linux/bridge_script.hpp"
#include "platform/linux/builtin_commands.hpp"
#include "platform/linux/page_reply.hpp"
#include "platform/linux/shell_parts.hpp"

namespace fairwind {

using linux_shell::kTarget;

namespace {

// "scheme://host:port" of an address, or the whole text when it has no host.
std::string_view origin_part(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return url;
  return url.substr(0, url.find_first_of("/?#", scheme_end + 3));
}

// The length of a script string in UTF-16 units, known without reading it:
// its UTF-8 form takes at least as many bytes. Absent for anything else.
std::optional<std::size_t> string_length(JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  const GObjectPtr<JSCValue> length(jsc_value_object_get_property(value, "length"));
  if (!length || !jsc_value_is_number(length.get())) return std::nullopt;
  const double units = jsc_value_to_double(length.get());
  if (!(units >= 0)) return std::nullopt;
  return static_cast<std::size_t>(units);
}

// A script string's UTF-8 form, NUL characters included.
GBytesPtr utf8_of(JSCValue* value) { return GBytesPtr(jsc_value_to_string_as_bytes(value)); }

std::string_view view_of(const GBytesPtr& bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return {data == nullptr ? "" : data, size};
}

// The bytes of a string of `length` characters from U+0000 to U+00FF, read a
// piece at a time: the whole string's UTF-8 form would take up to twice the
// bytes at once.
std::optional<std::vector<std::uint8_t>> bytes_of_string(JSCValue* value, std::size_t length) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(length);
  for (std::size_t start = 0; start < length; start += kPiece) {
    const GObjectPtr<JSCValue> piece(jsc_value_object_invoke_method(value, "substring", G_TYPE_DOUBLE,
                                                                    static_cast<double>(start), G_TYPE_DOUBLE,
                                                                    static_cast<double>(start + kPiece), G_TYPE_NONE));
    if (!piece || !jsc_value_is_string(piece.get())) return std::nullopt;
    if (!linux_bridge::append_bytes_of_text(bytes, view_of(utf8_of(piece.get())))) return std::nullopt;
  }
  if (bytes.size() != length) return std::nullopt;
  return bytes;
}

// A page's call as the bridge's script sends it (bridge_script.hpp): the
// call's text, and the bytes of one argument as a text of one character
// each. Each part's length is checked before it is read.
std::expected<linux_bridge::PageCall, std::string> take_call(JSCValue* message) {
  const std::unexpected<std::string> malformed("the page sent a malformed call");
  if (!jsc_value_is_array(message)) return malformed;
  const GObjectPtr<JSCValue> count_value(jsc_value_object_get_property(message, "length"));
  const std::int32_t count = jsc_value_to_int32(count_value.get());
  if (count != 1 && count != 2) return malformed;
  const GObjectPtr<JSCValue> text_part(jsc_value_object_get_property_at_index(message, 0));
  const GObjectPtr<JSCValue> bytes_part(count == 2 ? jsc_value_object_get_property_at_index(message, 1) : nullptr);
  const auto text_length = string_length(text_part.get());
  if (!text_length) return malformed;
  std::size_t bytes_length = 0;
  if (bytes_part) {
    const auto length = string_length(bytes_part.get());
    if (!length) return malformed;
    bytes_length = *length;
  }
  if (auto refused = linux_bridge::check_call_size(*text_length, bytes_length); !refused)
    return std::unexpected(refused.error());
  std::optional<std::vector<std::uint8_t>> bytes;
  if (bytes_part) {
    bytes = bytes_of_string(bytes_part.get(), bytes_length);
    if (!bytes) return malformed;
  }
  return linux_bridge::read_call(view_of(utf8_of(text_part.get())), std::move(bytes));
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<LinuxShell::NativeWindow*>(data);
  auto pending = std::make_shared<PageReply>(reply, jsc_value_get_context(value), std::this_thread::get_id());
  w->shell->page_message(*w, take_call(value), [pending](const std::string& answer) { pending->send(answer); });
  return TRUE;
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<LinuxShell*>(data)->serve_app_request(request);
}

void add_user_script(WebKitUserContentManager* content, std::string_view text, const char* world) {
  const std::string source(text);
  const UserScriptPtr script(
      world == nullptr
          ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
          : webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

}  // namespace

namespace linux_shell {

GObjectPtr<WebKitUserContentManager> page_content(LinuxShell::NativeWindow& w, const AppContext& context) {
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  if (context.global_api_scripts) {
    for (std::string_view text : *context.global_api_scripts) {
      if (!text.empty()) add_user_script(content.get(), text, nullptr);
    }
  }
  add_user_script(content.get(), linux_bridge::world_script(linux_shell::builtin_groups()), linux_bridge::kWorld);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), linux_bridge::kHandler,
                                                                         linux_bridge::kWorld);
  g_signal_connect(content.get(),
                   (std::string("script-message-with-reply-received::") + linux_bridge::kHandler).c_str(),
                   G_CALLBACK(on_script_message), &w);
  return content;
}

}  // namespace linux_shell

void LinuxShell::register_app_scheme() {
  webkit_web_context_register_uri_scheme(web_->context.get(), std::string(kAppScheme).c_str(), on_app_request, this,
                                         nullptr);
  auto* security = webkit_web_context_get_security_manager(web_->context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
}

void LinuxShell::page_committed(NativeWindow& w) {
  const char* uri = webkit_web_view_get_uri(w.view);
  w.committed_uri = uri ? uri : "";
  w.profile = access_rule_.profile(w.label, w.label, w.committed_uri);
  // A new document has none of the old one's listeners, objects or stores.
  page_gone(w.label);
}

void LinuxShell::page_gone(std::string_view label) {
  page_listeners_.clear(label);
  builtins_->page_gone(label);
  plugins_->page_gone(label);
}

bool LinuxShell::take_opening(std::string_view label) {
  return plugins_->openings->take(label, std::chrono::steady_clock::now());
}

Status LinuxShell::deliver(std::string_view only_label, std::string_view event, nlohmann::json payload,
                           std::string text) {
  const bool posted = post_main([this, handlers = native_listeners_.handlers_of(event), only = std::string(only_label),
                                 event = std::string(event), payload = std::move(payload), text = std::move(text)] {
    for (const auto& target : page_listeners_.targets(event, only)) {
      NativeWindow* w = find(target.webview);
      if (w == nullptr) continue;
      const std::string script = linux_bridge::delivery_script(event, text, target.ids);
      webkit_web_view_evaluate_javascript(w->view, script.data(), static_cast<gssize>(script.size()),
                                          linux_bridge::kWorld, nullptr, nullptr, nullptr, nullptr);
    }
    for (const auto& handler : handlers) handler(payload);
  });
  if (!posted) return std::unexpected("the event loop has stopped");
  return {};
}

Status LinuxShell::emit(std::string_view event, const nlohmann::json& payload) {
  return deliver({}, event, payload, json::to_text(payload));
}

Status LinuxShell::emit_text(std::string_view event, std::string payload_json) {
  auto payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (payload.is_discarded()) return std::unexpected("the event payload is not JSON");
  return deliver({}, event, std::move(payload), std::move(payload_json));
}

Status LinuxShell::emit_text_to(std::string_view label, std::string_view event, std::string payload_json) {
  if (label.empty()) return std::unexpected("an event target needs a window label");
  auto payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (payload.is_discarded()) return std::unexpected("the event payload is not JSON");
  return deliver(label, event, std::move(payload), std::move(payload_json));
}

Status LinuxShell::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  if (label.empty()) return std::unexpected("an event target needs a window label");
  return deliver(label, event, payload, json::to_text(payload));
}

ListenerId LinuxShell::listen(std::string event, EventHandler handler) {
  return native_listeners_.add(std::move(event), std::move(handler));
}

void LinuxShell::unlisten(ListenerId id) { native_listeners_.remove(id); }

void LinuxShell::page_message(NativeWindow& w, std::expected<linux_bridge::PageCall, std::string> call,
                              std::function<void(std::string)> reply) {
  // Answers come from any thread; the page is answered on the main thread.
  // An answer that nobody sends lets its reply go with the last copy.
  auto send = [this, alive = std::weak_ptr<int>(alive_), reply = std::move(reply)](std::string body) {
    if (!alive.lock()) return;  // the shell and its pages are gone
    if (on_main_thread()) {
      reply(std::move(body));
      return;
    }
    // A refused post means the program is ending and the page with it.
    if (!post_main([reply, body = std::move(body)] { reply(body); }))
      log::debug(kTarget, "a page's answer was dropped: the program is ending");
  };
  auto answer = [send](Answer result) { send(linux_bridge::answer_text(result)); };
  auto answer_text = [send](std::string value) { send(linux_bridge::resolved_text(value)); };

  if (!call) {
    answer(std::unexpected(std::move(call.error())));
    return;
  }
  // The bridge's own script reports its document's address; a call from a
  // document that is not the one on record (a navigation under way) is not
  // taken.
  if (origin_part(call->href) != origin_part(w.committed_uri)) {
    answer(std::unexpected("command " + call->command + " refused: the page is changing"));
    return;
  }
  PageCaller caller{w.label, w.label, w.committed_uri, true};
  Invocation invocation(std::move(call->command), std::move(call->args), std::move(answer), std::move(answer_text));
  PageBridge bridge(*this, invoke_, access_, access_rule_.origins(), page_listeners_, &plugins_->commands,
                    &builtins_->table);
  bridge.call(caller, std::move(invocation), w.profile.get());
}

void LinuxShell::serve_app_request(void* raw) {
  auto* request = static_cast<WebKitURISchemeRequest*>(raw);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<ServedAsset> asset;
  if (context_.assets) {
    // Both branches a view: with a std::string on one side the result would be
    // a temporary copy, gone before the view is read.
    const auto& configured = context_.config.app.security.csp;
    const std::string_view csp = configured ? std::string_view(*configured) : std::string_view();
    asset = serve_asset(*context_.assets, csp, path ? path : "/");
  }
  const bool found = asset.has_value();
  auto body = std::make_shared<std::string>(found ? std::move(asset->body) : std::string("Not Found"));
  const GObjectPtr<GInputStream> stream(
      g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()), nullptr));
  // The stream reads the text in place; the stream's data keeps it alive.
  g_object_set_data_full(G_OBJECT(stream.get()), "body", new std::shared_ptr<std::string>(body),
                         [](gpointer data) { delete static_cast<std::shared_ptr<std::string>*>(data); });
  const GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body->size())));
  webkit_uri_scheme_response_set_status(response.get(), found ? 200 : 404, found ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response.get(), found ? asset->mime_type.c_str() : "text/plain");
  if (found && !asset->content_security_policy.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", asset->content_security_policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace fairwind
