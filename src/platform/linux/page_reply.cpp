/*
 * Keeps a script message's reply and its JavaScript context referenced until the page is answered
 * with a string, then releases both on the main thread.
 */
#include "platform/linux/page_reply.hpp"

#include "platform/linux/gobject.hpp"
#include "platform/linux/shell_parts.hpp"

namespace fairwind {

PageReply::PageReply(WebKitScriptMessageReply* reply, JSCContext* js, std::thread::id main_thread)
    : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))), main_thread_(main_thread) {}

PageReply::~PageReply() {
  // Captures copies of the pointers, since a posted release runs after this object is gone.
  auto release = [reply = reply_, js = js_] {
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  };
  if (std::this_thread::get_id() == main_thread_)
    release();
  else
    linux_shell::post_idle(std::move(release));
}

void PageReply::send(const std::string& answer) const {
  const GObjectPtr<JSCValue> result(jsc_value_new_string(js_, answer.c_str()));
  webkit_script_message_reply_return_value(reply_, result.get());
}

}  // namespace fairwind
