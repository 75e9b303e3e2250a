/*
 * Reads the stored pairs, then parses them; only reading can fail.
 */
#include "commands/load_settings.h"

#include "base/try.h"

namespace qv::commands {

std::expected<AppSettings, CommandError> load_settings(Storage& storage) {
  return parse_settings(TRY(read_settings(storage)));
}

}  // namespace qv::commands
