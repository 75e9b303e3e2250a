// File: sensitive/jwt.h
#pragma once

#include <string_view>

namespace qv {

// What a JSON web token looks like (RE2 syntax, ASCII classes).
inline constexpr std::string_view kJwtPattern =
    R"(\beyJ[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]*)";

// A JSON web token: a word starting "eyJ" (a base64url JSON object), then two
// more dot-separated base64url segments, the first two at least 8 characters
// beyond the prefix and 8 characters long respectively.
bool contains_jwt(std::string_view text);

}  // namespace qv
