/*
 * Runs the detectors in turn; the first hit settles the answer and skips the rest.
 */
#include "sensitive/sensitive.h"

namespace qv {

bool is_sensitive_text(std::string_view text) {
  return contains_cloud_access_key(text) || contains_api_token(text) || contains_jwt(text) ||
         contains_iban(text) || contains_card_number(text) || contains_high_entropy_token(text);
}

}  // namespace qv
