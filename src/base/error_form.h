// File: base/error_form.h
//
// The one table behind each error class. An error class has a nested `Kind`
// enum, and one row per kind gives everything said about that kind: its name
// in debugging output, the kind the page receives, and its fixed English text
// (a fmt template whose named fields, such as {cause}, the class fills in).
// The class's kind_name(), page_kind() and message() read the same row, so no
// kind is ever described by parallel switches that can drift apart.
//
// The table's type names the fields message() passes; fmt parses every row's
// text against them when the table is built, so a misspelt field or a stray
// brace fails the build instead of throwing on the failure path.
//
// Example:
//   using namespace fmt::literals;
//   using Label = decltype("label"_a = std::string_view());
//   constexpr ErrorForms<Kind, 2, Label> kForms{{{
//       {"WindowNotFound", "window", "finestra `{label}` non trovata"},
//       {"Closed", "window", "finestra chiusa"},
//   }}};
//   std::string message() const { return kForms.format(kind_, Label(label_)); }
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qv {

struct ErrorForm {
  std::string_view name;       // "EntryPinned"
  std::string_view page_kind;  // "entryPinned"; empty when the error never reaches the page
  std::string_view text;       // "clipboard entry {number} is pinned and cannot be deleted"
};

// The rows of one error class, in the order of its Kind enum; `Fields` are the
// named arguments its texts may use, each made as decltype("name"_a = T()).
template <typename Kind, std::size_t N, typename... Fields>
struct ErrorForms {
  consteval ErrorForms(const std::array<ErrorForm, N>& forms) : rows(forms) {
    for (const ErrorForm& row : rows) static_cast<void>(fmt::format_string<Fields...>(row.text));
  }

  constexpr const ErrorForm& operator[](Kind kind) const { return rows[static_cast<std::size_t>(kind)]; }

  // The kind's text with the fields filled in.
  std::string format(Kind kind, Fields... fields) const {
    return fmt::format(fmt::runtime((*this)[kind].text), fields...);
  }

  std::array<ErrorForm, N> rows;
};

}  // namespace qv
