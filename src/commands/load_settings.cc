#include "commands/load_settings.h"

#include "base/try.h"

namespace qv::commands {

std::expected<AppSettings, CommandError> load_settings(Storage& storage) {
  return TRY(read_app_settings(storage));
}

}  // namespace qv::commands
