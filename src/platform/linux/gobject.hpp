// Owners of GLib, GObject and WebKit handles, so that every return releases
// what a call took.
#pragma once

#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

namespace fairwind {

template <typename T>
struct GObjectDeleter {
  void operator()(T* object) const { g_object_unref(object); }
};
// Holds one reference of a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};
// A text that GLib allocated for the caller.
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct UserScriptDeleter {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptDeleter>;

// Receives the GError of a call that can report one (give it out()) and
// frees it.
class GErrorOwner {
 public:
  GErrorOwner() = default;
  ~GErrorOwner() {
    if (error_ != nullptr) g_error_free(error_);
  }
  GErrorOwner(const GErrorOwner&) = delete;
  GErrorOwner& operator=(const GErrorOwner&) = delete;

  GError** out() { return &error_; }
  // The error's message, or `fallback` when the call set none.
  [[nodiscard]] std::string message(std::string_view fallback) const {
    return error_ != nullptr ? std::string(error_->message) : std::string(fallback);
  }

 private:
  GError* error_ = nullptr;
};

}  // namespace fairwind
