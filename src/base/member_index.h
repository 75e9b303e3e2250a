// Finds an object's member by name while the object is being read, so that a
// repeated name can keep its first place and take its last value. A scan
// while the object is small; once it grows, a hash index, built once, so that
// reading stays linear in the object's size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace qv {

class MemberIndex {
 public:
  // The place of the member named `name` among the `count` read so far, or
  // nullopt for a new name, which the caller then adds at place `count`.
  // `name_at(place)` gives a member's name; it is asked anew each time, so the
  // names may move between calls (a growing buffer).
  template <typename NameAt>
  std::optional<std::size_t> find_or_add(std::string_view name, std::size_t count, const NameAt& name_at) {
    if (count < kScanLimit) {
      for (std::size_t place = 0; place < count; ++place) {
        if (name_at(place) == name) return place;
      }
      return std::nullopt;
    }
    if (slots_.empty()) {
      for (std::size_t place = 0; place < count; ++place) add(hash(name_at(place)), place);
    }
    const std::size_t key = hash(name);
    for (std::size_t at = key & mask(); slots_[at].place != kEmpty; at = (at + 1) & mask()) {
      if (slots_[at].hash == key && name_at(slots_[at].place) == name) return slots_[at].place;
    }
    add(key, count);
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kScanLimit = 16;
  static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
  static std::size_t hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

  // Open addressing in one flat array: a look-up touches one or two cache
  // lines of it, however large the object.
  struct Slot {
    std::size_t hash = 0;
    std::size_t place = kEmpty;
  };

  std::size_t mask() const { return slots_.size() - 1; }

  void add(std::size_t key, std::size_t place) {
    // At most half full, so that probe runs stay short.
    if (2 * (used_ + 1) > slots_.size()) {
      std::vector<Slot> old(std::max<std::size_t>(2 * kScanLimit, 2 * slots_.size()));
      old.swap(slots_);
      used_ = 0;
      for (const Slot& slot : old) {
        if (slot.place != kEmpty) add(slot.hash, slot.place);
      }
    }
    std::size_t at = key & mask();
    while (slots_[at].place != kEmpty) at = (at + 1) & mask();
    slots_[at] = Slot{key, place};
    ++used_;
  }

  std::vector<Slot> slots_;  // a power of two in size
  std::size_t used_ = 0;
};

}  // namespace qv
