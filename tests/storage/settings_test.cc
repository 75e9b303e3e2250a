/*
 * Checks how stored setting texts become typed settings, how those are written as JSON, and how
 * the settings table is read and written. The parse tests work on maps in memory and need no
 * database; the table tests open a fresh one and use a raw connection to plant rows or a trigger.
 * Two rules run through them: a text that is not understood gives the default, while a table that
 * cannot be read is an error. Writing checks nothing, so the parser alone guards against odd
 * values.
 */
#include <gtest/gtest.h>

#include "storage/settings.h"
#include "storage_test_support.h"

namespace qv {
namespace {

using namespace testing_support;

TEST(SettingsParseTest, EmptyTableGivesDefaults) {
  const AppSettings defaults = parse_settings({});
  // Equality with AppSettings{} would still hold if a default changed in the struct, so the values
  // are spelled out below as well.
  EXPECT_EQ(defaults, AppSettings{});
  EXPECT_EQ(defaults.language, "en");
  EXPECT_EQ(defaults.history_retention_limit, 2000u);
  EXPECT_FALSE(defaults.delete_pinned_allowed);
  EXPECT_FALSE(defaults.launch_at_startup);
  EXPECT_EQ(defaults.translation_language, TranslationLanguage::kIt);
}

// Accepted are the exact word "unlimited", or digits with at most one leading plus and a value
// from 1 to 4294967295. Leading zeros are fine, so "007" is 7. One more than the maximum,
// 4294967296, falls back to 2000 and does not wrap round to 0.
TEST(SettingsParseTest, RetentionLimitTexts) {
  struct Case {
    const char* text;
    // nullopt means no limit, which is different from the 2000 that a rejected text gives.
    std::optional<std::uint32_t> limit;
  };
  const Case cases[] = {
      {"+500", 500u},          {"007", 7u},         {"4294967295", 4294967295u}, {"1", 1u},
      {"unlimited", std::nullopt},
      {"4294967296", 2000u},   {"-5", 2000u},       {"-0", 2000u},              {"0", 2000u},
      {"000", 2000u},          {" 500", 2000u},     {"500 ", 2000u},            {"5x", 2000u},
      {"+", 2000u},            {"-", 2000u},        {"", 2000u},                {"Unlimited", 2000u},
      {"++5", 2000u},          {"+-5", 2000u},      {"0x10", 2000u},            {"5.0", 2000u},
      {"99999999999999999999", 2000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_settings({{"history_retention_limit", c.text}}).history_retention_limit, c.limit);
  }
}

TEST(SettingsParseTest, BooleanLanguageAndTranslationTexts) {
  struct BoolCase {
    const char* text;
    bool value;
  };
  // Only the exact texts "true" and "1" switch a setting on. Other case, spaces or a leading zero
  // all count as false.
  const BoolCase bools[] = {{"true", true}, {"1", true},  {"TRUE", false},  {"True", false}, {"yes", false},
                            {"0", false},   {"false", false}, {"", false}, {" true", false}, {"01", false}};
  for (const auto& c : bools) {
    SCOPED_TRACE(c.text);
    const SettingsMap map{{"delete_pinned_allowed", c.text}, {"launch_at_startup", c.text}};
    EXPECT_EQ(parse_bool_setting(map, "delete_pinned_allowed"), c.value);
    EXPECT_EQ(parse_settings(map).delete_pinned_allowed, c.value);
    EXPECT_EQ(parse_settings(map).launch_at_startup, c.value);
  }
  EXPECT_FALSE(parse_bool_setting({}, "delete_pinned_allowed"));

  struct TextCase {
    const char* text;
    const char* language;
  };
  // Only "en" and "it" are known, in lower case; anything else becomes "en".
  const TextCase languages[] = {{"en", "en"}, {"it", "it"}, {"de", "en"}, {"EN", "en"}, {"IT", "en"}, {"", "en"}};
  for (const auto& c : languages) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_settings({{"language", c.text}}).language, c.language);
  }

  // Codes match exactly. "IT" gives "it" only because that is the default, and "en" is not a
  // translation language.
  const TextCase translations[] = {{"ko", "ko"}, {"ja", "ja"}, {"es", "es"}, {"IT", "it"},
                                   {"pt-BR", "it"}, {"x", "it"}, {"en", "it"}, {"", "it"}};
  for (const auto& c : translations) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(language_code(parse_settings({{"translation_language", c.text}}).translation_language), c.language);
  }
}

// Position in the array, index and code must agree for each language. Inserting one in the middle
// would shift the later indexes and fail here.
TEST(SettingsParseTest, TranslationLanguagesHaveFixedIndexesAndCodes) {
  const char* codes[] = {"it", "es", "fr", "de", "pt", "nl", "pl", "ru", "tr", "zh", "ja", "ko"};
  ASSERT_EQ(kTranslationLanguages.size(), std::size(codes));
  for (std::size_t i = 0; i < std::size(codes); ++i) {
    SCOPED_TRACE(codes[i]);
    EXPECT_EQ(language_index(kTranslationLanguages[i]), i);
    EXPECT_EQ(language_code(kTranslationLanguages[i]), codes[i]);
    EXPECT_EQ(parse_language_code(codes[i]), kTranslationLanguages[i]);
  }
  EXPECT_EQ(language_index(*parse_language_code("ko")), 11u);
  // Two characters long like a real code, but with a zero byte second: the whole view has to be
  // compared.
  EXPECT_FALSE(parse_language_code(std::string_view("k\0", 2)));
  EXPECT_FALSE(parse_language_code("kor"));
}

TEST(SettingsParseTest, RetentionLimitRoundTrips) {
  EXPECT_EQ(format_retention_limit(std::nullopt), "unlimited");
  EXPECT_EQ(format_retention_limit(500u), "500");
  EXPECT_EQ(format_retention_limit(4294967295u), "4294967295");
  // Formatting accepts 0 although parsing refuses it, so 0 is the value that does not survive the
  // round trip.
  EXPECT_EQ(format_retention_limit(0u), "0");
  for (std::optional<std::uint32_t> limit : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{500u}}) {
    EXPECT_EQ(parse_settings({{"history_retention_limit", format_retention_limit(limit)}}).history_retention_limit,
              limit);
  }
  // A stored 0 reads back as the default.
  EXPECT_EQ(parse_settings({{"history_retention_limit", format_retention_limit(0u)}}).history_retention_limit, 2000u);
}

TEST(SettingsJsonTest, MembersInOrder) {
  // Comparing the dumped text pins the order of the members as well as their names and values.
  EXPECT_EQ(app_settings_json(AppSettings{}).dump(),
            R"({"deletePinnedAllowed":false,"launchAtStartup":false,"language":"en",)"
            R"("historyRetentionLimit":2000,"translationLanguage":"it"})");
  // The struct's order differs from the JSON's: here the language and the limit come first. An
  // absent limit must appear as null and not be left out.
  AppSettings changed{"it", std::nullopt, true, true, TranslationLanguage::kKo};
  EXPECT_EQ(app_settings_json(changed).dump(),
            R"({"deletePinnedAllowed":true,"launchAtStartup":true,"language":"it",)"
            R"("historyRetentionLimit":null,"translationLanguage":"ko"})");
}

TEST(SettingsTableTest, WriteAddsOrReplacesAndReadGivesEveryRow) {
  TempDir dir;
  FakeClock clock;
  auto storage = open_or_die(dir.file("quorvik.db"), clock);
  ASSERT_TRUE(storage);
  // A new database stores no defaults; they appear only when the empty map is parsed.
  EXPECT_EQ(read_settings(*storage).value(), SettingsMap{});

  ASSERT_TRUE(write_setting(*storage, "language", "it"));
  ASSERT_TRUE(write_setting(*storage, "history_retention_limit", "500"));
  // The second write to this key must replace the first one's value.
  ASSERT_TRUE(write_setting(*storage, "history_retention_limit", "unlimited"));
  // Any key and value are stored unchecked, quotes and all.
  ASSERT_TRUE(write_setting(*storage, "someone's key", "'); DROP TABLE settings; --"));

  const SettingsMap want{{"history_retention_limit", "unlimited"},
                         {"language", "it"},
                         {"someone's key", "'); DROP TABLE settings; --"}};
  EXPECT_EQ(read_settings(*storage).value(), want);
  RawDb raw(dir.file("quorvik.db"));
  // Counted in the table itself, because a map holds one value per key and would hide a duplicate
  // row.
  EXPECT_EQ(raw.one_int("SELECT COUNT(*) FROM settings WHERE key = 'history_retention_limit'"), 1);

  const AppSettings parsed = parse_settings(read_settings(*storage).value());
  EXPECT_EQ(parsed.language, "it");
  EXPECT_FALSE(parsed.history_retention_limit);
  // read_app_settings must equal reading and parsing in two steps.
  EXPECT_EQ(read_app_settings(*storage).value(), parsed);
}

TEST(SettingsTableTest, FailuresCarryTheirVariant) {
  TempDir dir;
  FakeClock clock;
  auto storage = open_or_die(dir.file("quorvik.db"), clock);
  ASSERT_TRUE(storage);
  RawDb raw(dir.file("quorvik.db"));

  // SQLite keeps a blob as a blob even in a text column, so this row cannot be read as text and
  // the whole read fails.
  raw.exec("INSERT INTO settings VALUES ('blob', x'00')");
  auto unreadable = read_settings(*storage);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind(), StorageError::Kind::kReadSettings);
  EXPECT_TRUE(unreadable.error().message().starts_with("cannot read the settings: ")) << unreadable.error().message();
  // Parsed or not, an unreadable table is a failure, never the defaults.
  auto unparsed = read_app_settings(*storage);
  ASSERT_FALSE(unparsed);
  EXPECT_EQ(unparsed.error().message(), unreadable.error().message());

  // The blob row is removed first so that the table is readable again. The trigger fires on UPDATE
  // only, so the key must already exist for the write below to be refused.
  raw.exec("DELETE FROM settings; INSERT INTO settings VALUES ('language', 'it');"
           "CREATE TRIGGER frozen BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'read-only'); END;");
  auto refused = write_setting(*storage, "language", "en");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), StorageError::Kind::kWriteSetting);
  // The text given to RAISE becomes SQLite's error message and ends up as the cause.
  EXPECT_EQ(refused.error().message(), "cannot save the setting: read-only");
  // The refused write must leave the old value in place.
  EXPECT_EQ(read_settings(*storage).value(), (SettingsMap{{"language", "it"}}));
}

}  // namespace
}  // namespace qv
