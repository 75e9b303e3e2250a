#include "commands/settings_commands.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/try.h"
#include "commands/command_error.h"
#include "storage/history.h"
#include "storage/settings.h"

namespace qv::commands {
namespace {

// The stored launch_at_startup row is not what the page sees: the
// registration can be changed outside the program.
[[nodiscard]] std::expected<Json, PlainError> get_settings(Storage& storage, LaunchAtLogin& login) {
  AppSettings settings = parse_settings(TRY(read_settings(storage)));
  settings.launch_at_startup = TRY(login.enabled());
  return app_settings_json(settings);
}

[[nodiscard]] std::expected<void, PlainError> set_setting(Storage& storage, const std::string& key,
                                                          const std::string& value) {
  TRY_VOID(write_setting(storage, key, value));
  return {};
}

// The row records the state in force afterwards, which the desktop's own
// switch may keep off even after a successful enable.
[[nodiscard]] std::expected<bool, PlainError> set_launch_at_startup(Storage& storage, LaunchAtLogin& login,
                                                                    bool enabled) {
  TRY_VOID(enabled ? login.enable() : login.disable());
  const bool in_force = TRY(login.enabled());
  TRY_VOID(write_setting(storage, kLaunchAtStartupKey, in_force ? "true" : "false"));
  return in_force;
}

// The prune reads the limit back from the table, so a stored 0 prunes to the
// default, as every later capture will.
[[nodiscard]] std::expected<std::uint64_t, PlainError> set_history_retention_limit(
    Storage& storage, std::optional<std::uint32_t> limit) {
  TRY_VOID(write_setting(storage, kHistoryRetentionLimitKey, format_retention_limit(limit)));
  return TRY(apply_retention_limit(storage));
}

}  // namespace

void register_settings_commands(CommandDispatcher& dispatcher, const CommandContext& context) {
  dispatcher.add("get_settings", Runs::kOnCaller,
                 [storage = context.storage, &login = context.launch_at_login] {
                   return get_settings(*storage, login);
                 });
  dispatcher.add("set_setting", Runs::kOnCaller, std::tuple{StringArg{"key"}, StringArg{"value"}},
                 [storage = context.storage](const std::string& key, const std::string& value) {
                   return set_setting(*storage, key, value);
                 });
  dispatcher.add("set_launch_at_startup", Runs::kOnCaller, std::tuple{BooleanArg{"enabled"}},
                 [storage = context.storage, &login = context.launch_at_login](bool enabled) {
                   return set_launch_at_startup(*storage, login, enabled);
                 });
  dispatcher.add("set_history_retention_limit", Runs::kOnCaller, std::tuple{OptionalCountArg{"limit"}},
                 [storage = context.storage](std::optional<std::uint32_t> limit) {
                   return set_history_retention_limit(*storage, limit);
                 });
}

}  // namespace qv::commands
