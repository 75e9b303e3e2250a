// File: base/error_form.h
//
// The one table behind each error class. An error class has a nested `Kind`
// enum, and one row per kind gives everything said about that kind: the kind
// itself, its name in debugging output, the kind the page receives, and its
// fixed English text (a fmt template whose named fields, such as {cause}, the
// class fills in). The class's kind_name(), page_kind() and message() read the
// same row, so no kind is ever described by parallel switches that can drift
// apart.
//
// The table is built at compile time, and the build fails when a row is not in
// its kind's place (a row missing, one too many, two swapped) or when a text
// does not parse against the fields the table's type names (a misspelt field,
// a stray brace), instead of a wrong text on the failure path.
//
// Example:
//   using namespace fmt::literals;
//   using Label = decltype("label"_a = std::string_view());
//   constexpr ErrorForms<Kind::kClosed, Label> kForms{{{
//       {Kind::kWindowNotFound, "WindowNotFound", "window", "finestra `{label}` non trovata"},
//       {Kind::kClosed, "Closed", "window", "finestra chiusa"},
//   }}};
//   std::string message() const { return kForms.format(kind_, Label(label_)); }
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qv {

template <typename Kind>
struct ErrorForm {
  Kind kind;
  std::string_view name;       // "EntryPinned"
  std::string_view page_kind;  // "entryPinned"; empty when the error never reaches the page
  std::string_view text;       // "clipboard entry {number} is pinned and cannot be deleted"
};

// One row per kind, from the enum's first kind up to `kLast`, in the enum's
// order. A row is any struct with a `kind` and a fmt `text` (ErrorForm for an
// error class; the log's notices have rows of their own); `Fields` are the
// arguments its texts may use, named ones made as decltype("name"_a = T()).
template <typename Row, auto kLast, typename... Fields>
struct KindTable {
  using Kind = decltype(kLast);
  static constexpr std::size_t kSize = static_cast<std::size_t>(kLast) + 1;

  consteval KindTable(const std::array<Row, kSize>& forms) : rows(forms) {
    for (std::size_t i = 0; i < kSize; ++i) {
      // Rows left out are value-initialised and so fail here too.
      if (rows[i].kind != static_cast<Kind>(i)) throw "a row is not in its kind's place";
      static_cast<void>(fmt::format_string<Fields...>(rows[i].text));
    }
  }

  constexpr const Row& operator[](Kind kind) const { return rows[static_cast<std::size_t>(kind)]; }

  // The kind's text with the fields filled in.
  std::string format(Kind kind, const Fields&... fields) const {
    return fmt::format(fmt::runtime((*this)[kind].text), fields...);
  }

  std::array<Row, kSize> rows;
};

// The table of an error class whose kinds end with `kLast`.
template <auto kLast, typename... Fields>
using ErrorForms = KindTable<ErrorForm<decltype(kLast)>, kLast, Fields...>;

}  // namespace qv
