// The Secret Service adapter against the session's real keyring (an unlocked
// gnome-keyring in the test session). Items are also written and read here
// with libsecret directly, as another tool would.
#include "platform/linux/credential_secret.h"

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ai/openai_key.h"
#include "platform/linux/glib_ptr.h"
#include "support/temp_folder.h"

namespace qv::linux_shell {
namespace {

using ai::AiError;

// Matches items by attributes alone: SECRET_SCHEMA_DONT_MATCH_NAME leaves the schema name out of a
// search, so items written under another name are found too. color is an attribute outside the
// credential's own fields, there to test that it survives a rewrite. The slots after the five
// names stay zero from s{}, and the null name there ends the list for libsecret.
const SecretSchema& other_tool_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.example.OtherTool";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    const char* names[] = {"target", "user_name", "target_alias", "comment", "color"};
    for (std::size_t i = 0; i < std::size(names); ++i) s.attributes[i] = {names[i], SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return schema;
}

using Attributes = std::map<std::string, std::string>;

using SecretValuePtr = UniqueHandle<SecretValue, secret_value_unref>;

// The table owns its strings: each name and value is copied with g_strdup and released by the
// g_free given for it, so the map may be a temporary, as in items_of_target().
GHashTablePtr table_of(const Attributes& attributes) {
  GHashTablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  for (const auto& [name, value] : attributes) {
    g_hash_table_replace(table.get(), g_strdup(name.c_str()), g_strdup(value.c_str()));
  }
  return table;
}

// Searches by target only, so it finds items whoever wrote them. Without SECRET_SEARCH_ALL
// libsecret returns at most one match and a duplicate would go unseen; SECRET_SEARCH_LOAD_SECRETS
// is what lets read_directly() get at the secrets.
GObjectListPtr items_of_target() {
  const GHashTablePtr query = table_of({{"target", std::string(ai::kKeyTargetName)}});
  return GObjectListPtr(secret_service_search_sync(
      nullptr, &other_tool_schema(), query.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, nullptr));
}

// Deletes only items carrying the key's target, since the session's keyring may hold others. With
// no match the list is null and the loop does nothing.
void delete_every_item() {
  const GObjectListPtr items = items_of_target();
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, nullptr);
  }
}

// Writes an item of the target as another tool would.
void write_directly(const Attributes& attributes, std::string_view secret) {
  // One slot serves the three calls below; message reads it only when an assertion fails.
  // ASSERT_NE leaves just this helper, not the test that called it.
  GErrorSlot error;
  auto message = [&] { return error.failed() ? error.get()->message : ""; };
  const GObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
  ASSERT_NE(service, nullptr) << message();
  const GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
  ASSERT_NE(collection, nullptr) << message();
  const GHashTablePtr table = table_of(attributes);
  // The length is passed because secrets hold zero bytes: "o\0l\0d\0" is six bytes, but as a C
  // string it would end after the first.
  const SecretValuePtr value(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream"));
  // libsecret records the schema's name in the attribute xdg:schema, which a later test looks for.
  // SECRET_ITEM_CREATE_NONE adds an item without replacing one with the same attributes.
  const GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), &other_tool_schema(), table.get(),
                                                            "written by another tool", value.get(),
                                                            SECRET_ITEM_CREATE_NONE, nullptr, error.out()));
  ASSERT_NE(item, nullptr) << message();
}

struct DirectItem {
  Attributes attributes;
  std::string secret;
};

// Every item of the target as libsecret sees it.
std::vector<DirectItem> read_directly() {
  std::vector<DirectItem> found;
  const GObjectListPtr items = items_of_target();
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    DirectItem direct;
    // The caller owns this table, but name and value below point into it, so both are copied into
    // the map before it is freed.
    const GHashTablePtr attributes(secret_item_get_attributes(item));
    GHashTableIter iter;
    gpointer name;
    gpointer value;
    g_hash_table_iter_init(&iter, attributes.get());
    while (g_hash_table_iter_next(&iter, &name, &value)) {
      direct.attributes[static_cast<const char*>(name)] = static_cast<const char*>(value);
    }
    // An item without a loaded secret keeps an empty string here. bytes belongs to the
    // SecretValue, so it is copied before that is released.
    if (const SecretValuePtr secret(secret_item_get_secret(item)); secret != nullptr) {
      gsize length = 0;
      const gchar* bytes = secret_value_get(secret.get(), &length);
      direct.secret.assign(bytes, length);
    }
    found.push_back(std::move(direct));
  }
  return found;
}

// The keyring outlives the process, so an interrupted run may leave an item behind. Clearing
// before and after each test keeps the item counts exact.
class SecretServiceCredentialsTest : public testing::Test {
 protected:
  SecretServiceCredentialsTest() { log_.init_folder(folder_.path()); }
  void SetUp() override { delete_every_item(); }
  void TearDown() override { delete_every_item(); }

  std::string log_text() const { return testing_support::read_file(folder_.file("quorvik.log")); }

  SecretServiceCredentials store_;
  testing_support::TempFolder folder_;
  LogFile log_;
};

TEST_F(SecretServiceCredentialsTest, StoresTheKeyAndReadsItBackByteForByte) {
  ASSERT_TRUE(store_.open().has_value());
  EXPECT_FALSE(ai::openai_key_present(store_, log_));
  ASSERT_TRUE(ai::store_openai_key(store_, "sk-\u00E9\U0001F600").has_value());

  const auto items = read_directly();
  ASSERT_EQ(items.size(), 1u);
  // UTF-16 little-endian without a terminator: three ASCII characters take six bytes, U+00E9 is E9
  // 00, and U+1F600 is the pair D83D DE00, stored as 3D D8 00 DE. The explicit 12 keeps the string
  // from ending at its first zero byte.
  EXPECT_EQ(items[0].secret, std::string("s\0k\0-\0\xE9\0\x3D\xD8\0\xDE", 12));
  EXPECT_EQ(items[0].attributes.at("target"), "openai-api-key.Quorvik");
  EXPECT_EQ(items[0].attributes.at("user_name"), "openai-api-key");
  // at() throws when the attribute is missing, so an empty field has to be stored as an empty
  // string, not left out.
  EXPECT_EQ(items[0].attributes.at("target_alias"), "");
  EXPECT_EQ(items[0].attributes.at("comment"), "");

  EXPECT_TRUE(ai::openai_key_present(store_, log_));
  EXPECT_EQ(ai::read_openai_key(store_), "sk-\u00E9\U0001F600");
  // Writing again replaces the secret of the same item.
  ASSERT_TRUE(ai::store_openai_key(store_, "k2").has_value());
  ASSERT_EQ(read_directly().size(), 1u);
  EXPECT_EQ(ai::read_openai_key(store_), "k2");
  EXPECT_EQ(log_text(), "");
}

TEST_F(SecretServiceCredentialsTest, WritingOverAnotherToolsItemKeepsItsFields) {
  write_directly({{"target", std::string(ai::kKeyTargetName)},
                  {"user_name", "me@example.com"},
                  {"comment", "set by hand"},
                  {"color", "blue"}},
                 std::string("o\0l\0d\0", 6));
  // Reading succeeds although the item carries another schema name, so the adapter's lookup does
  // not depend on it.
  EXPECT_EQ(ai::read_openai_key(store_), "old");
  ASSERT_TRUE(ai::store_openai_key(store_, "new").has_value());

  const auto items = read_directly();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].secret, std::string("n\0e\0w\0", 6));
  EXPECT_EQ(items[0].attributes.at("comment"), "set by hand");
  // The existing user name wins over "openai-api-key", which a newly created item gets.
  EXPECT_EQ(items[0].attributes.at("user_name"), "me@example.com");
  EXPECT_EQ(items[0].attributes.at("color"), "blue");
  EXPECT_EQ(items[0].attributes.at("xdg:schema"), "org.example.OtherTool");
}

// The second delete finds nothing and still counts as success. A missing key is a normal state, so
// the presence check logs nothing.
TEST_F(SecretServiceCredentialsTest, DeletingTwiceSucceeds) {
  ASSERT_TRUE(ai::store_openai_key(store_, "sk-1").has_value());
  EXPECT_TRUE(ai::delete_openai_key(store_).has_value());
  EXPECT_TRUE(ai::delete_openai_key(store_).has_value());
  EXPECT_TRUE(read_directly().empty());
  EXPECT_FALSE(ai::openai_key_present(store_, log_));
  EXPECT_EQ(ai::read_openai_key(store_), std::unexpected(AiError::no_key()));
  EXPECT_EQ(log_text(), "");
}

// Three bytes cannot be whole UTF-16 units. The presence check does not decode the blob, so it
// says yes, while reading reports key_store() rather than no_key().
TEST_F(SecretServiceCredentialsTest, AnOddLengthBlobCountsAsPresentButCannotBeRead) {
  write_directly({{"target", std::string(ai::kKeyTargetName)}}, "abc");
  EXPECT_TRUE(ai::openai_key_present(store_, log_));
  EXPECT_EQ(ai::read_openai_key(store_), std::unexpected(AiError::key_store()));
}

TEST_F(SecretServiceCredentialsTest, ReadsTheFieldsAnotherToolLeftOut) {
  write_directly({{"target", std::string(ai::kKeyTargetName)}}, std::string("k\0", 2));
  // Calls the adapter itself, so the blob comes back as raw bytes and the absent attributes show
  // up as empty strings.
  const auto credential = store_.read(ai::kKeyTargetName);
  ASSERT_TRUE(credential.has_value());
  EXPECT_EQ(*credential, (ai::Credential{std::string(ai::kKeyTargetName), "", "", "", {std::byte{'k'}, std::byte{0}}}));
  EXPECT_EQ(store_.read("no-such-target"), std::unexpected(ai::CredentialFailure::kNotFound));
}

}  // namespace
}  // namespace qv::linux_shell
