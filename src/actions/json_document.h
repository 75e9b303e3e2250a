// A JSON reader and writer with the rules the format-json action needs: member order
// kept, a repeated name keeps its first place and takes its last value, 64-bit
// integers keep their digits, errors carry their line and column, and the writer
// lays the value out with a two-space indent and shortest round-trip numbers.
//
// This is deliberately separate from qv::Json (the bridge's JSON type): the bridge
// needs none of these rules, and format-json needs all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::actions {

struct JsonValue;
struct JsonMember;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::vector<JsonMember>;

struct JsonValue {
  // Unsigned for an integer without a minus sign, signed for one with it; every
  // other number (fractions, exponents, -0, integers beyond 64 bits) is a double.
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, JsonArray, JsonObject> data;
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

// Arrays and objects nested 128 deep are refused; 127 levels are read.
inline constexpr int kMaxJsonDepth = 127;

struct JsonReadError {
  std::string description;
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based, in characters

  // "<description> at line L column C".
  std::string text() const;
};

// Reads exactly one value, with optional space, TAB, LF or CR around it.
std::expected<JsonValue, JsonReadError> read_json(std::string_view text);

// The same checks as read_json without building the value: true when read_json
// would succeed.
bool is_valid_json(std::string_view text);

struct JsonWriteError {
  std::string description;
};

// Two-space indent, LF line breaks, no line break at the end. Fails only for a
// value that no reader produces (a non-finite double).
std::expected<std::string, JsonWriteError> write_json(const JsonValue& value);

// The shortest decimal form that reads back as the same double: plain notation
// (with ".0" for whole values) when the first significant digit's decimal exponent
// is within -5..15, otherwise 1.5e-6 / 1e+16 style. Precondition: finite.
std::string format_json_double(double value);

}  // namespace qv::actions
