#include "sensitive/jwt.h"

#include <cstddef>
#include <string_view>

#include "sensitive/pattern.h"

namespace qv {

namespace si = sensitive_internal;
bool contains_jwt(std::string_view text) {
  // Every token holds "eyJ"; RE2 starts at the first one ('J' is rare in text).
  const std::size_t first = si::find_literal(text, "eyJ", 2);
  return first != si::npos && si::matches_from(si::compiled<kJwtPattern>(), text, first);
}

}  // namespace qv
