/*
 * Builds the text read on get_data, so max_bytes limits the UTF-16 block, not the result.
 */
#include "clipboard/clipboard_port.h"

#include "clipboard/utf16.h"

namespace qv {

std::optional<std::string> ClipboardPort::get_unicode_text(std::size_t max_bytes) {
  auto block = get_data(kUnicodeText, max_bytes);
  if (!block) return std::nullopt;
  return utf16le_to_utf8_until_nul(*block);
}

}  // namespace qv
