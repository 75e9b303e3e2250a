// File: platform/linux/glib_ptr.h
//
// Owners of GLib's references, memory and sources, so no adapter drops one
// by hand: a GObject reference, g_malloc'd memory, GLib's reference-counted
// boxed types and the main loop, each owning exactly one reference and
// dropping it when it goes; and a source id, removed when its owner goes.
//
// Example:
//   GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
//   GObjectPtr<GtkWidget> view = sink_object(gtk_label_new("x"));   // owns the floating reference
//   GFreePtr<gchar> text(jsc_value_to_string(value));
//   SourceId timer(g_timeout_add(1000, on_timer, this));   // on_timer returning G_SOURCE_REMOVE
//                                                          // calls timer.release() first
#pragma once

#include <glib-object.h>

#include "base/unique_handle.h"
#include "base/unique_value.h"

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
using GMainLoopPtr = UniqueHandle<GMainLoop, g_main_loop_unref>;

// A source attached to the default main context (g_timeout_add, g_idle_add,
// g_unix_fd_add, ...). A callback that ends its own source by returning
// G_SOURCE_REMOVE releases the id first, so the owner does not remove it again.
using SourceId = UniqueValue<guint, Deleter<g_source_remove>>;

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
