// File: storage/captured_text.h
//
// One successful read of the clipboard, as the clipboard module hands it to
// save_entry. It lives here because the clipboard module depends on storage,
// not the other way round.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/time_text.h"

namespace qv {

struct CapturedText {
  std::string text;                       // UTF-8, never empty when it comes from the clipboard
  OffsetDateTime captured_at;             // local time of the read
  std::optional<std::uint32_t> sequence;  // the clipboard sequence number; absent when there was none

  friend bool operator==(const CapturedText&, const CapturedText&) = default;
};

}  // namespace qv
