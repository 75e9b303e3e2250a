// Delivers named events with a JSON payload to the panel page.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qv {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Safe to call from any thread. The error is the shell's own text.
  [[nodiscard]] virtual std::expected<void, std::string> emit(std::string_view event, const Json& payload) = 0;
};

}  // namespace qv
