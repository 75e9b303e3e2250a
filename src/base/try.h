// Early return for std::expected, in the manner of Rust's `?`.
//
//   Storage storage = TRY(open_database(path));
//
// GCC and Clang statement expression; __extension__ keeps -Wpedantic quiet.
#pragma once

#include <expected>
#include <utility>

#define TRY(expr)                                               \
  __extension__({                                               \
    auto&& try_result_ = (expr);                                \
    if (!try_result_) [[unlikely]]                              \
      return std::unexpected(std::move(try_result_).error());   \
    std::move(try_result_).value();                             \
  })

// For std::expected<void, E>.
#define TRY_VOID(expr)                                          \
  do {                                                          \
    auto&& try_result_ = (expr);                                \
    if (!try_result_) [[unlikely]]                              \
      return std::unexpected(std::move(try_result_).error());   \
  } while (false)
