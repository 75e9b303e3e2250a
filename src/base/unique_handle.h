// File: base/unique_handle.h
//
// Ownership of a C library's handle by the function that releases it: one
// deleter template for every library, so no file writes its own deleter type.
// The function is a template argument, not a stored pointer, so the owner is
// as small as the raw handle.
//
// Example:
//   using EasyHandle = UniqueHandle<CURL, curl_easy_cleanup>;
//   EasyHandle curl(curl_easy_init());
//   using Display = UniqueHandle<::Display, XCloseDisplay>;
//
// Handles that are numbers have UniqueValue (base/unique_value.h).
#pragma once

#include <memory>

namespace qv {

// Calls F on a handle that is there (std::unique_ptr never passes a null
// pointer, UniqueValue never its kNone); what F returns is dropped.
template <auto F>
struct Deleter {
  template <typename T>
  void operator()(T handle) const {
    F(handle);
  }
};

template <typename T, auto F>
using UniqueHandle = std::unique_ptr<T, Deleter<F>>;

}  // namespace qv
