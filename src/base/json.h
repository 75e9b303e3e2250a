// The JSON type used toward the page and in command arguments. Ordered, because the
// page's records have a fixed member order (id, text, capturedAt, ...).
#pragma once

#include <nlohmann/json.hpp>

namespace qv {
using Json = nlohmann::ordered_json;
}  // namespace qv
