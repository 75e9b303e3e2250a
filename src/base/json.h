// The JSON type used toward the page and in command arguments. Ordered, because the
// page's records have a fixed member order (id, text, capturedAt, ...).
#pragma once

#include <cstddef>
#include <cstring>
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv {
using Json = nlohmann::ordered_json;

// A page's message nests as deep as the page likes; a million levels must not
// overflow the stack. Json parses and destroys a value with a work list of its
// own, but its writer, copy and comparison recurse once per level, and so does
// its reader through a copy: an object's members sit in a vector whose growth
// copies (not moves) the members already there, with all they hold. These two
// take no stack per level and copy no member.

// Reads a JSON text, as Json::parse does, or says where the reader stopped.
struct JsonReadError {
  std::size_t byte;          // how far the reader got, as Json::parse_error::byte
  bool number_out_of_range;  // a number beyond the range of a double, not a syntax error
};
std::expected<Json, JsonReadError> read_json(std::string_view text);

// A copy of the value.
Json copy_json(const Json& value);

// The page's JSON may escape half of a UTF-16 surrogate pair on its own ("\ud800"),
// which is no Unicode text. The bridge keeps such a string readable by putting
// this byte sequence (the surrogate's generalised UTF-8 form, never valid
// UTF-8) where the lone half stood, so that whoever reads the string can refuse it.
inline constexpr std::string_view kLoneSurrogateMark = "\xED\xA0\x80";

// Whether the text holds a lone surrogate the bridge marked. Text that came
// through the JSON reader is valid UTF-8 otherwise, in which 0xED is never
// followed by a byte above 0x9F.
inline bool holds_lone_surrogate(std::string_view text) {
  const char* at = text.data();
  const char* end = at + text.size();
  while (at != end) {
    const void* found = std::memchr(at, 0xED, static_cast<std::size_t>(end - at));
    if (found == nullptr) return false;
    at = static_cast<const char*>(found) + 1;
    if (at != end && static_cast<unsigned char>(*at) >= 0xA0) return true;
  }
  return false;
}

}  // namespace qv
