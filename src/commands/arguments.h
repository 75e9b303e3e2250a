// File: commands/arguments.h
//
// How a command's arguments are read from the request's JSON object. A command
// declares its arguments in reading order; read_arguments stops at the first
// one that is absent (where required) or malformed and returns the refusal, a
// plain message, so the command's body never runs on refused arguments.
// Members the command does not declare are ignored.
//
// Example:
//   auto values = read_arguments("fill_snippet", args,
//                                std::tuple{IntegerArg{"id"}, StringMapArg{"values"}});
//   // values: std::tuple<std::int64_t, StringMapArg::Value>,
//   // or the refusal "invalid args `id` for command `fill_snippet`: ..."
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.h"

namespace qv::commands {

// A JSON integer within the signed 64-bit range (ids).
struct IntegerArg {
  using Value = std::int64_t;
  static constexpr std::string_view kType = "integer";
  std::string_view key;
  [[nodiscard]] std::expected<Value, std::string> read(const Json& value) const;
};

// A JSON string, taken unchanged; an empty string is accepted. One holding a
// lone UTF-16 surrogate (kLoneSurrogateMark) is refused.
struct StringArg {
  using Value = std::string;
  static constexpr std::string_view kType = "string";
  std::string_view key;
  [[nodiscard]] std::expected<Value, std::string> read(const Json& value) const;
};

// JSON true or false.
struct BooleanArg {
  using Value = bool;
  static constexpr std::string_view kType = "boolean";
  std::string_view key;
  [[nodiscard]] std::expected<Value, std::string> read(const Json& value) const;
};

// A JSON object whose every member is a string; an empty object is accepted.
// A member name or value holding a lone UTF-16 surrogate is refused.
struct StringMapArg {
  // Transparent, so a lookup by a view of a name copies nothing.
  using Value = std::map<std::string, std::string, std::less<>>;
  static constexpr std::string_view kType = "object of strings";
  std::string_view key;
  [[nodiscard]] std::expected<Value, std::string> read(const Json& value) const;
};

// An unsigned 32-bit count, where an absent key or null means none.
struct OptionalCountArg {
  using Value = std::optional<std::uint32_t>;
  static constexpr std::string_view kType = "count or null";
  std::string_view key;
  [[nodiscard]] std::expected<Value, std::string> read(const Json& value) const;
  static Value when_absent() { return std::nullopt; }
};

// What a command declares about one argument, for the page's contract: its
// key, its type's name (the Arg's kType) and whether it may be left out.
struct ArgumentSignature {
  std::string key;
  std::string type;
  bool required;
};

template <typename Arg>
ArgumentSignature signature_of(const Arg& arg) {
  return {std::string(arg.key), std::string(Arg::kType), !requires { Arg::when_absent(); }};
}

// The refusal a command answers when one of its arguments cannot be read.
Json argument_refusal(std::string_view key, std::string_view command, std::string_view cause);

// The refusal's cause for an absent key.
std::string missing_key_cause(std::string_view command, std::string_view key);

template <typename Arg>
[[nodiscard]] std::expected<typename Arg::Value, Json> read_argument(std::string_view command, const Json& args,
                                                                     const Arg& arg) {
  const auto member = args.is_object() ? args.find(arg.key) : args.end();
  if (member == args.end()) {
    if constexpr (requires { Arg::when_absent(); }) {
      return Arg::when_absent();
    } else {
      return std::unexpected(argument_refusal(arg.key, command, missing_key_cause(command, arg.key)));
    }
  }
  auto value = arg.read(*member);
  if (!value) return std::unexpected(argument_refusal(arg.key, command, value.error()));
  return std::move(*value);
}

// Reads every declared argument in order; the first refusal ends the reading.
template <typename... Args>
[[nodiscard]] std::expected<std::tuple<typename Args::Value...>, Json> read_arguments(
    std::string_view command, const Json& args, const std::tuple<Args...>& declared) {
  std::tuple<typename Args::Value...> values;
  std::optional<Json> refusal;
  auto read_one = [&](const auto& arg, auto& value) {
    auto read = read_argument(command, args, arg);
    if (!read) {
      refusal = std::move(read).error();
      return false;
    }
    value = std::move(*read);
    return true;
  };
  std::apply([&](const auto&... arg) {
    std::apply([&](auto&... value) { (void)(read_one(arg, value) && ...); }, values);
  }, declared);
  if (refusal) return std::unexpected(std::move(*refusal));
  return values;
}

}  // namespace qv::commands
