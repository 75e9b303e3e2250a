/*
 * Moves settings between the database's key/value text and the AppSettings model. Reading has two
 * stages: query_settings copies the rows into a map, and parse_settings turns the map into typed
 * fields without touching the database. The query functions work on a connection the caller has
 * already locked, while read_app_settings and write_setting take the lock themselves. Database
 * failures come back as errors, but an unacceptable value only selects a fallback.
 */
#include "storage/settings.h"

#include <charconv>

#include "base/try.h"
#include "storage/sqlite_statement.h"

namespace qv {
namespace {

// A decimal 32-bit unsigned count: an optional single "+", then ASCII digits
// only (leading zeros allowed), at most 4294967295.
std::optional<std::uint32_t> parse_count(std::string_view text) {
  // One plus is dropped, so "+5" gives 5, while "+" alone leaves nothing and is refused by the
  // next check.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes neither sign, so "-5" and "++5" fail here as they should.
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Parsing stops at the first non-digit, so "12a" is caught by ptr and 4294967296 by ec.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// An empty result here means unlimited, not failure; unlike in parse_count, bad text never
// produces it.
std::optional<std::uint32_t> parse_retention_limit(const SettingsMap& settings) {
  auto it = settings.find(kHistoryRetentionLimitKey);
  if (it == settings.end()) return kDefaultRetentionLimit;
  if (it->second == "unlimited") return std::nullopt;
  std::optional<std::uint32_t> count = parse_count(it->second);
  // "0", "-5" and "abc" all take the default, whereas "007" is accepted as 7.
  if (!count || *count == 0) return kDefaultRetentionLimit;
  return count;
}

}  // namespace

StorageResult<SettingsMap> query_settings(LockedConnection& connection) {
  auto fail = [](StorageCause cause) {
    return std::unexpected(StorageError::database(StorageError::Kind::kReadSettings, std::move(cause)));
  };
  auto stmt = sql::Statement::prepare(connection.handle(), "SELECT key, value FROM settings");
  if (!stmt) return fail(std::move(stmt).error());
  SettingsMap settings;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) break;
    for (int col : {0, 1}) {
      // The type must be checked before column_text, which may convert the value in place. The
      // column's declared TEXT type does not keep out a blob, so the check is needed.
      if (stmt->column_type(col) != SQLITE_TEXT) return fail(sql::unreadable_column(*stmt, col, "a text"));
    }
    // Both texts are copied because the views point into SQLite's memory, which the next step may
    // reuse.
    settings.insert_or_assign(std::string(stmt->column_text(0)), std::string(stmt->column_text(1)));
  }
  return settings;
}

// The value is stored unchecked; one that parse_settings does not accept shows up later as a
// fallback, not as an error here.
StorageResult<void> write_setting(Storage& storage, std::string_view key, std::string_view value) {
  auto fail = [](StorageCause cause) {
    return std::unexpected(StorageError::database(StorageError::Kind::kWriteSetting, std::move(cause)));
  };
  LockedConnection connection = storage.lock();
  auto stmt = sql::Statement::prepare(
      connection.handle(),
      "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      {key, value});
  if (!stmt) return fail(std::move(stmt).error());
  if (auto written = stmt->run(); !written) return fail(std::move(written).error());
  return {};
}

AppSettings parse_settings(const SettingsMap& settings) {
  AppSettings parsed;
  // The match is exact, so "EN" or "en-US" leaves the language AppSettings starts with.
  if (auto it = settings.find(kLanguageKey); it != settings.end() && (it->second == "en" || it->second == "it")) {
    parsed.language = it->second;
  }
  parsed.delete_pinned_allowed = parse_bool_setting(settings, kDeletePinnedAllowedKey);
  parsed.launch_at_startup = parse_bool_setting(settings, kLaunchAtStartupKey);
  parsed.history_retention_limit = parse_retention_limit(settings);
  // A missing key keeps the model's initial value, while a code that is present but not recognised
  // selects kIt.
  if (auto it = settings.find(kTranslationLanguageKey); it != settings.end()) {
    parsed.translation_language = parse_language_code(it->second).value_or(TranslationLanguage::kIt);
  }
  return parsed;
}

StorageResult<AppSettings> query_app_settings(LockedConnection& connection) {
  return parse_settings(TRY(query_settings(connection)));
}

StorageResult<AppSettings> read_app_settings(Storage& storage) {
  LockedConnection connection = storage.lock();
  return query_app_settings(connection);
}

bool parse_bool_setting(const SettingsMap& settings, std::string_view key) {
  // The map's transparent comparison lets find take the string_view without building a
  // std::string.
  auto it = settings.find(key);
  return it != settings.end() && (it->second == "true" || it->second == "1");
}

// Text that parse_retention_limit reads back: 500 becomes "500" and an empty limit "unlimited".
// Zero does not survive the trip, since "0" is read as the default.
std::string format_retention_limit(std::optional<std::uint32_t> limit) {
  return limit ? std::to_string(*limit) : std::string("unlimited");
}

Json app_settings_json(const AppSettings& settings) {
  Json json = Json::object();
  json["deletePinnedAllowed"] = settings.delete_pinned_allowed;
  json["launchAtStartup"] = settings.launch_at_startup;
  json["language"] = settings.language;
  // Null means unlimited here, not that the setting is absent.
  json["historyRetentionLimit"] =
      settings.history_retention_limit ? Json(*settings.history_retention_limit) : Json(nullptr);
  json["translationLanguage"] = language_code(settings.translation_language);
  return json;
}

}  // namespace qv
