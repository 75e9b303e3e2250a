/*
 * Rethrows the exception being handled to sort it by type; with none, the rethrow calls
 * std::terminate.
 */
#include "base/exception_text.h"

#include <exception>

namespace qv {

std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return std::string("unexpected failure: ") + e.what();
  } catch (...) {
    return "unexpected failure";
  }
}

}  // namespace qv
