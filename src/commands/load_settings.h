// File: commands/load_settings.h
//
// The settings as the action commands read them: the stored key/value pairs,
// parsed. A storage failure becomes the page's CommandError ("storage"), since
// those commands answer CommandErrors.
//
// Example:
//   const AppSettings settings = TRY(load_settings(*context.storage));
//   settings.translation_language;
#pragma once

#include <expected>

#include "commands/command_error.h"
#include "storage/settings.h"
#include "storage/storage.h"

namespace qv::commands {

[[nodiscard]] std::expected<AppSettings, CommandError> load_settings(Storage& storage);

}  // namespace qv::commands
