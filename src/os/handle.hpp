// The owner of a handle that a C library hands out and takes back through one
// function (g_variant_unref, cairo_region_destroy, ...): every return releases
// what a call took, and the release is written once, in the owner's type.
#pragma once

#include <memory>

namespace fairwind {

template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* handle) const {
    Release(handle);
  }
};

// Holds one `T*` and gives it back with `Release` when it goes; empty owners
// release nothing.
template <typename T, auto Release>
using Handle = std::unique_ptr<T, ReleaseWith<Release>>;

}  // namespace fairwind
