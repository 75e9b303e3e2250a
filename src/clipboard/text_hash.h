// The watcher's fingerprint of the last text it read, for the repeat test: a text
// equal to the last one has the same hash. Never stored.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

// SipHash-1-3 (one compression round, three finalisation rounds) with both keys 0
// over the text's UTF-8 bytes followed by one byte 0xFF, which no UTF-8 text holds.
std::uint64_t text_hash(std::string_view text);

}  // namespace qv
