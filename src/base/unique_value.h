// File: base/unique_value.h
//
// Ownership of a handle that is a number, not a pointer (a descriptor, a GLib
// source id, an X window id): UniqueHandle's counterpart for values. The
// owner holds the value or kNone, releases it once when it goes or is reset,
// and moves but never copies. The deleter is a type, as std::unique_ptr's is:
// an empty one (Deleter<F>) costs nothing, and one that needs more than the
// value (the connection a window belongs to) carries it along.
//
// Example:
//   using SourceId = UniqueValue<guint, Deleter<g_source_remove>>;
//   SourceId timer(g_timeout_add(1000, on_timer, this));
//   timer.reset();                      // removes the source now
//   guint raw = timer.release();        // the callback returned G_SOURCE_REMOVE
#pragma once

#include <utility>

#include "base/unique_handle.h"

namespace qv {

template <typename T, typename D, T kNone = T{}>
class UniqueValue {
 public:
  UniqueValue() = default;
  explicit UniqueValue(T value, D deleter = D{}) : value_(value), deleter_(std::move(deleter)) {}
  ~UniqueValue() { reset(); }
  UniqueValue(UniqueValue&& other) noexcept : value_(other.release()), deleter_(std::move(other.deleter_)) {}
  UniqueValue& operator=(UniqueValue&& other) noexcept {
    if (this != &other) {
      reset(other.release());
      deleter_ = std::move(other.deleter_);
    }
    return *this;
  }
  UniqueValue(const UniqueValue&) = delete;
  UniqueValue& operator=(const UniqueValue&) = delete;

  T get() const { return value_; }
  const D& get_deleter() const { return deleter_; }
  explicit operator bool() const { return value_ != kNone; }
  // Hands the value on; this owner no longer releases it.
  [[nodiscard]] T release() { return std::exchange(value_, kNone); }

  // Releases the value held and holds `value` instead. The old value is
  // forgotten before it is released, as GLib's g_clear_handle_id does, so a
  // release that comes back to this owner (a destroy notify) finds it empty.
  void reset(T value = kNone) {
    if (const T old = std::exchange(value_, value); old != kNone) deleter_(old);
  }

 private:
  T value_ = kNone;
  [[no_unique_address]] D deleter_{};
};

}  // namespace qv
