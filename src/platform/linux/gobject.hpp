// Owners of GLib, GObject and WebKit handles, so that every return releases
// what a call took.
#pragma once

#include <cairo.h>
#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "os/handle.hpp"

namespace fairwind {

// Holds one reference of a GObject.
template <typename T>
using GObjectPtr = Handle<T, g_object_unref>;
// A text that GLib allocated for the caller.
using GCharPtr = Handle<char, g_free>;
using GVariantPtr = Handle<GVariant, g_variant_unref>;
using GBytesPtr = Handle<GBytes, g_bytes_unref>;
using RegionPtr = Handle<cairo_region_t, cairo_region_destroy>;
using SurfacePtr = Handle<cairo_surface_t, cairo_surface_destroy>;
using CairoPtr = Handle<cairo_t, cairo_destroy>;
using UserScriptPtr = Handle<WebKitUserScript, webkit_user_script_unref>;
using ScriptReplyPtr = Handle<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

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
