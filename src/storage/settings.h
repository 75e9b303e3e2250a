// File: storage/settings.h
//
// The settings table (key/value text) and the settings model built from it.
// The reading rules accept any stored text: what they do not accept falls back
// to the default, so parse_settings never fails.
//
// Example:
//   auto map = query_settings(connection);             // StorageResult<SettingsMap>, the lock held
//   AppSettings settings = parse_settings(*map);
//   auto same = read_app_settings(storage);            // both steps under the lock: StorageResult<AppSettings>
//   write_setting(storage, kHistoryRetentionLimitKey, format_retention_limit(std::nullopt));
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/settings_values.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace qv {

using SettingsMap = std::map<std::string, std::string, std::less<>>;

inline constexpr std::string_view kDeletePinnedAllowedKey = "delete_pinned_allowed";
inline constexpr std::string_view kLaunchAtStartupKey = "launch_at_startup";
inline constexpr std::string_view kLanguageKey = "language";
inline constexpr std::string_view kHistoryRetentionLimitKey = "history_retention_limit";
inline constexpr std::string_view kTranslationLanguageKey = "translation_language";

// Every row of the settings table, on a connection whose lock the caller holds.
// Fails with ReadSettings; never returns a partial map.
[[nodiscard]] StorageResult<SettingsMap> query_settings(LockedConnection& connection);

// Adds the key or replaces its value. Fails with WriteSetting.
[[nodiscard]] StorageResult<void> write_setting(Storage& storage, std::string_view key, std::string_view value);

AppSettings parse_settings(const SettingsMap& settings);

// The settings model of the stored rows: query_settings, then parse_settings.
[[nodiscard]] StorageResult<AppSettings> query_app_settings(LockedConnection& connection);

// query_app_settings under the Storage's own lock.
[[nodiscard]] StorageResult<AppSettings> read_app_settings(Storage& storage);

// True exactly when the key is there with the text "true" or "1".
bool parse_bool_setting(const SettingsMap& settings, std::string_view key);

// The stored text of a retention limit: its decimal digits, or "unlimited".
std::string format_retention_limit(std::optional<std::uint32_t> limit);

// The page's form: deletePinnedAllowed, launchAtStartup, language,
// historyRetentionLimit (number or null), translationLanguage, in that order.
Json app_settings_json(const AppSettings& settings);

}  // namespace qv
