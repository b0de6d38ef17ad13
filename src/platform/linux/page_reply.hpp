// A page's pending answer: the script message's reply and the JavaScript
// context the answer is made in, held until the answer is sent or nobody will
// send it (the shell has gone, or the program is ending and refuses to post).
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <thread>

namespace fairwind {

class PageReply {
 public:
  // Takes a reference of both. `main_thread` owns WebKit's objects: they are
  // released there, whichever thread lets the reply go.
  PageReply(WebKitScriptMessageReply* reply, JSCContext* js, std::thread::id main_thread);
  ~PageReply();
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  // Main thread only.
  void send(const std::string& answer) const;

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
  std::thread::id main_thread_;
};

}  // namespace fairwind
