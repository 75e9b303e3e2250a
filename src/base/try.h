// Early return for std::expected, in the manner of Rust's `?`: TRY gives the
// value, or returns the error from the enclosing function, whose own error type
// must take it.
//
//   StorageResult<std::int64_t> save_greeting(const std::filesystem::path& path) {
//     std::shared_ptr<Storage> storage = TRY(open_database(path));
//     StoredEntry entry = TRY(save_entry(*storage, CapturedText{"hello", to_local(clock.now()), std::nullopt}));
//     return entry.id;
//   }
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
