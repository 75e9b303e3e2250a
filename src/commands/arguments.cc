/*
 * Turns one JSON value into the typed value a command body takes, or into a cause naming what was
 * expected and what was found. read_argument in the header finds the member, calls the matching
 * read and wraps its cause with argument_refusal; an absent required key gets its cause from
 * missing_key_cause instead. Each read tests the value's kind before it extracts anything, so a
 * wrong type ends as a refusal, not an exception.
 */
#include "commands/arguments.h"

#include <fmt/format.h>

#include <limits>

namespace qv::commands {
namespace {

// A short description of a value that was refused. A string's or a
// structure's content is not repeated: it may be long, or a secret.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("the boolean {}", value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return fmt::format("the integer {}", value.dump());
    case Json::value_t::number_float:
      return fmt::format("the number {}", value.dump());
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    // Parsed JSON text yields neither kind; both leave the switch for the general answer below.
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return "a value of another kind";
}

std::string expected_but_found(std::string_view expected, const Json& value) {
  return fmt::format("expected {}, found {}", expected, describe(value));
}

constexpr std::string_view kLoneSurrogateCause =
    "expected a string of Unicode text, found a string holding a lone UTF-16 surrogate";

// Reads a JSON integer (never a number with a fraction or an exponent) that
// lies within [low, high].
template <typename Int>
std::optional<Int> integer_within(const Json& value, Int low, Int high) {
  // Tested first because is_number_integer() is also true for unsigned values, and
  // 9223372036854775808 read as int64_t would turn negative and pass. Only high is compared here,
  // so low must not be above 0.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(high)) return std::nullopt;
    return static_cast<Int>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    // The bounds are compared as int64_t, so both must fit in it; for a count, -1 is below 0 and
    // is refused.
    if (number < static_cast<std::int64_t>(low) || number > static_cast<std::int64_t>(high)) {
      return std::nullopt;
    }
    return static_cast<Int>(number);
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::int64_t, std::string> IntegerArg::read(const Json& value) const {
  constexpr auto kLow = std::numeric_limits<std::int64_t>::min();
  constexpr auto kHigh = std::numeric_limits<std::int64_t>::max();
  if (auto id = integer_within(value, kLow, kHigh)) return *id;
  return std::unexpected(expected_but_found(
      "an integer from -9223372036854775808 to 9223372036854775807", value));
}

std::expected<std::string, std::string> StringArg::read(const Json& value) const {
  if (!value.is_string()) return std::unexpected(expected_but_found("a string", value));
  // Checked in place through a reference, so only an accepted string is copied.
  if (holds_lone_surrogate(value.get_ref<const std::string&>())) return std::unexpected(std::string(kLoneSurrogateCause));
  return value.get<std::string>();
}

std::expected<bool, std::string> BooleanArg::read(const Json& value) const {
  if (value.is_boolean()) return value.get<bool>();
  return std::unexpected(expected_but_found("true or false", value));
}

std::expected<StringMapArg::Value, std::string> StringMapArg::read(
    const Json& value) const {
  if (!value.is_object()) {
    return std::unexpected(expected_but_found("an object of strings", value));
  }
  Value map;
  for (const auto& [name, member] : value.items()) {
    // Comes before the member's own checks because their messages quote the name; this one leaves
    // the name out.
    if (holds_lone_surrogate(name)) return std::unexpected(fmt::format("member name: {}", kLoneSurrogateCause));
    if (!member.is_string()) {
      return std::unexpected(
          fmt::format("member \"{}\": {}", name, expected_but_found("a string", member)));
    }
    if (holds_lone_surrogate(member.get_ref<const std::string&>())) {
      return std::unexpected(fmt::format("member \"{}\": {}", name, kLoneSurrogateCause));
    }
    map.insert_or_assign(name, member.get<std::string>());
  }
  return map;
}

std::expected<std::optional<std::uint32_t>, std::string> OptionalCountArg::read(
    const Json& value) const {
  // Null succeeds with an empty optional, as an absent key does through when_absent; 0 stays a
  // count of its own.
  if (value.is_null()) return std::nullopt;
  // The type is spelled out because the literal 0 is an int and would conflict with the uint32_t
  // limit in deduction.
  if (auto count = integer_within<std::uint32_t>(value, 0, std::numeric_limits<std::uint32_t>::max())) {
    return *count;
  }
  return std::unexpected(expected_but_found("null or an integer from 0 to 4294967295", value));
}

Json argument_refusal(std::string_view key, std::string_view command, std::string_view cause) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

// Used as the cause inside argument_refusal, so the command and key appear twice in the final
// message.
std::string missing_key_cause(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

}  // namespace qv::commands
