#include "sensitive/jwt.h"

#include "sensitive/pattern.h"

namespace qv {
namespace {

constexpr std::string_view kJwtPattern =
    R"(\beyJ[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]*)";

const RE2& jwt_pattern() {
  static const RE2 pattern(sensitive_internal::piece(kJwtPattern),
                           sensitive_internal::pattern_options());
  return pattern;
}

}  // namespace

bool contains_jwt(std::string_view text) {
  return sensitive_internal::matches_anywhere(jwt_pattern(), text);
}

}  // namespace qv
