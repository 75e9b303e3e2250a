// File: base/error_form.h
//
// The one table behind each error class. An error class has a nested `Kind`
// enum, and one row per kind gives everything said about that kind: its name
// in debugging output, the kind the page receives, and its fixed English text
// (a fmt template whose named fields, such as {cause}, the class fills in).
// The class's kind_name(), page_kind() and message() read the same row, so no
// kind is ever described by parallel switches that can drift apart.
//
// Example:
//   constexpr ErrorForms<Kind, 2> kForms{{
//       {"WindowNotFound", "window", "finestra `{label}` non trovata"},
//       {"Shell", "window", "{shell}"},
//   }};
//   std::string message() const {
//     return fmt::format(fmt::runtime(kForms[kind_].text), fmt::arg("label", label_), ...);
//   }
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace qv {

struct ErrorForm {
  std::string_view name;       // "EntryPinned"
  std::string_view page_kind;  // "entryPinned"; empty when the error never reaches the page
  std::string_view text;       // "clipboard entry {id} is pinned and cannot be deleted"
};

// The rows of one error class, in the order of its Kind enum.
template <typename Kind, std::size_t N>
struct ErrorForms {
  std::array<ErrorForm, N> rows;

  constexpr const ErrorForm& operator[](Kind kind) const { return rows[static_cast<std::size_t>(kind)]; }
};

}  // namespace qv
