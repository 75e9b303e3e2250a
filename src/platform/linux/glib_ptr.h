// File: platform/linux/glib_ptr.h
//
// Owners of GLib's references and memory, so no adapter drops one by hand:
// a GObject reference, g_malloc'd memory, and GLib's reference-counted boxed
// types. Each owns exactly one reference and drops it when it goes.
//
// Example:
//   GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
//   GObjectPtr<GtkWidget> view = sink_object(gtk_label_new("x"));   // owns the floating reference
//   GFreePtr<gchar> text(jsc_value_to_string(value));
#pragma once

#include <glib-object.h>

#include "base/unique_handle.h"

namespace qv::linux_shell {

template <typename T>
using GObjectPtr = UniqueHandle<T, g_object_unref>;

// A reference of the caller's own to an object someone else owns.
template <typename T>
GObjectPtr<T> ref_object(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

// Takes the floating reference a new widget or variant-like object starts with
// (or adds one when it was already sunk).
template <typename T>
GObjectPtr<T> sink_object(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref_sink(object)));
}

template <typename T = gchar>
using GFreePtr = UniqueHandle<T, g_free>;

using GBytesPtr = UniqueHandle<GBytes, g_bytes_unref>;
using GVariantPtr = UniqueHandle<GVariant, g_variant_unref>;
using GHashTablePtr = UniqueHandle<GHashTable, g_hash_table_unref>;

inline void free_object_list(GList* list) { g_list_free_full(list, g_object_unref); }
// A list that holds a reference to each of its objects.
using GObjectListPtr = UniqueHandle<GList, free_object_list>;

// Collects a GError out-parameter and frees what it collected.
class GErrorSlot {
 public:
  GErrorSlot() = default;
  ~GErrorSlot() { g_clear_error(&error_); }
  GErrorSlot(const GErrorSlot&) = delete;
  GErrorSlot& operator=(const GErrorSlot&) = delete;

  GError** out() { return &error_; }
  bool failed() const { return error_ != nullptr; }
  const GError* get() const { return error_; }

 private:
  GError* error_ = nullptr;
};

}  // namespace qv::linux_shell
