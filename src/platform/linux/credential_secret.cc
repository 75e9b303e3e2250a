/*
 * Stores, reads and deletes credentials as items of the desktop's secret service, through
 * libsecret's blocking calls. read, write and remove begin with find_items, which takes the
 * process's one connection from process_service and searches by target alone; open therefore only
 * tells early whether the service can be reached. write updates the first match or, without one,
 * creates an item in the default collection. An unreachable service gives kUnavailable, a target
 * missing in read or remove kNotFound, and a locked item or failed call kOther.
 */
#include "platform/linux/credential_secret.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "platform/linux/glib_ptr.h"
#include "platform/linux/thread_traces.h"

namespace qv::linux_shell {
namespace {

using ai::Credential;
using ai::CredentialFailure;

// These strings are stored with the items. find_items searches on kTarget, so with a changed value
// it would no longer find items saved under the old one.
constexpr const char* kTarget = "target";
constexpr const char* kUserName = "user_name";
constexpr const char* kTargetAlias = "target_alias";
constexpr const char* kComment = "comment";

// Items are found by their target whatever schema another tool wrote them with.
const SecretSchema& credential_schema() {
  static const SecretSchema schema = [] {
    // Zero-filled first, because the attribute list ends at the first entry with a null name, here
    // the one after the four set below.
    SecretSchema s{};
    s.name = "com.quorvik.app.Credential";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {kTarget, SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {kUserName, SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {kTargetAlias, SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[3] = {kComment, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return schema;
}

using ItemsPtr = GObjectListPtr;
using ValuePtr = UniqueHandle<SecretValue, secret_value_unref>;

// The service with an open session, or null when it cannot be reached. Made
// once per process; the process keeps its reference.
SecretService* process_service() {
  // A function-local static, so threads that arrive together wait for one attempt. The error is
  // freed unread; callers see only the null.
  static SecretService* const service = [] {
    GErrorSlot error;
    return secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out());
  }();
  return service;
}

// The table releases keys and values with g_free, so both must be g_malloc'd copies, which put
// makes.
GHashTablePtr string_table() { return GHashTablePtr(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)); }

void put(GHashTable* table, const char* name, const std::string& value) {
  g_hash_table_replace(table, g_strdup(name), g_strdup(value.c_str()));
}

std::string attribute(GHashTable* attributes, const char* name) {
  const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
  return value != nullptr ? value : "";
}

// Every item with this target, unlocked ones first; null when there is none.
std::expected<ItemsPtr, CredentialFailure> find_items(std::string_view target_name, SecretSearchFlags flags) {
  SecretService* service = process_service();
  if (service == nullptr) return std::unexpected(CredentialFailure::kUnavailable);
  GHashTablePtr query = string_table();
  put(query.get(), kTarget, std::string(target_name));
  GErrorSlot error;
  // Without SECRET_SEARCH_ALL the search returns one match at most, and remove would miss
  // duplicates. No caller passes the unlock flag, so locked items come back locked.
  ItemsPtr items(secret_service_search_sync(service, &credential_schema(), query.get(),
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags), nullptr,
                                            error.out()));
  // A null list can mean no match or a failed search; only the error slot tells them apart.
  if (error.failed()) return std::unexpected(CredentialFailure::kOther);
  return items;
}

ValuePtr secret_of(const Credential& credential) {
  // An empty blob still needs a valid pointer.
  const char* data = credential.blob.empty() ? "" : reinterpret_cast<const char*>(credential.blob.data());
  // The explicit length keeps a blob with zero bytes inside whole; a negative length would make
  // libsecret look for a terminating zero instead.
  return ValuePtr(secret_value_new(data, static_cast<gssize>(credential.blob.size()), "application/octet-stream"));
}

// Call only with a non-null service and after a search found nothing: SECRET_ITEM_CREATE_NONE does
// not ask for an existing item to be replaced.
std::expected<void, CredentialFailure> create_item(SecretService* service, const Credential& credential) {
  GErrorSlot error;
  GObjectPtr<SecretCollection> collection(
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
                                       error.out()));
  // Unlocking would prompt the user, and a prompt can wait forever.
  if (!collection || secret_collection_get_locked(collection.get())) {
    return std::unexpected(CredentialFailure::kOther);
  }
  GHashTablePtr attributes = string_table();
  put(attributes.get(), kTarget, credential.target_name);
  put(attributes.get(), kUserName, credential.user_name);
  put(attributes.get(), kTargetAlias, credential.target_alias);
  put(attributes.get(), kComment, credential.comment);
  ValuePtr secret = secret_of(credential);
  GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), &credential_schema(), attributes.get(),
                                                     credential.target_name.c_str(), secret.get(),
                                                     SECRET_ITEM_CREATE_NONE, nullptr, error.out()));
  if (!item) return std::unexpected(CredentialFailure::kOther);
  return {};
}

// The secret and the attributes are stored by two separate calls. When the second fails, the
// result is kOther although the new secret is already stored.
std::expected<void, CredentialFailure> update_item(SecretItem* item, const Credential& credential) {
  if (secret_item_get_locked(item)) return std::unexpected(CredentialFailure::kOther);
  GErrorSlot error;
  ValuePtr secret = secret_of(credential);
  if (!secret_item_set_secret_sync(item, secret.get(), nullptr, error.out())) {
    return std::unexpected(CredentialFailure::kOther);
  }
  // The item's other attributes (another tool's own) stay as they are.
  GHashTablePtr attributes(secret_item_get_attributes(item));
  // attribute() turns an absent entry into an empty string, so an item without a comment equals a
  // credential with an empty one, and the second call is skipped.
  const bool same = attribute(attributes.get(), kUserName) == credential.user_name &&
                    attribute(attributes.get(), kTargetAlias) == credential.target_alias &&
                    attribute(attributes.get(), kComment) == credential.comment;
  if (same) return {};
  put(attributes.get(), kUserName, credential.user_name);
  put(attributes.get(), kTargetAlias, credential.target_alias);
  put(attributes.get(), kComment, credential.comment);
  // The null schema skips validation against credential_schema, which would reject attributes that
  // another tool added.
  if (!secret_item_set_attributes_sync(item, nullptr, attributes.get(), nullptr, error.out())) {
    return std::unexpected(CredentialFailure::kOther);
  }
  return {};
}

}  // namespace

std::expected<void, CredentialFailure> SecretServiceCredentials::open() {
  if (process_service() == nullptr) return std::unexpected(CredentialFailure::kUnavailable);
  return {};
}

std::expected<Credential, CredentialFailure> SecretServiceCredentials::read(std::string_view target_name) {
  // The secret is decrypted on this thread, through the registers.
  const ThreadTracesWipe wiped;
  auto items = find_items(target_name, SECRET_SEARCH_LOAD_SECRETS);
  if (!items) return std::unexpected(items.error());
  if (!*items) return std::unexpected(CredentialFailure::kNotFound);
  auto* item = static_cast<SecretItem*>((*items)->data);
  // Absent when the item is locked.
  ValuePtr secret(secret_item_get_secret(item));
  if (!secret) return std::unexpected(CredentialFailure::kOther);
  GHashTablePtr attributes(secret_item_get_attributes(item));
  Credential credential{std::string(target_name), attribute(attributes.get(), kUserName),
                        attribute(attributes.get(), kTargetAlias), attribute(attributes.get(), kComment), {}};
  gsize length = 0;
  const auto* bytes = reinterpret_cast<const std::byte*>(secret_value_get(secret.get(), &length));
  credential.blob.assign(bytes, bytes + length);
  return credential;
}

std::expected<void, CredentialFailure> SecretServiceCredentials::write(const Credential& credential) {
  // The secret is encrypted for the service on this thread, through the registers.
  const ThreadTracesWipe wiped;
  auto items = find_items(credential.target_name, SECRET_SEARCH_NONE);
  if (!items) return std::unexpected(items.error());
  if (*items) return update_item(static_cast<SecretItem*>((*items)->data), credential);
  // find_items succeeded, so process_service cannot be null here.
  return create_item(process_service(), credential);
}

std::expected<void, CredentialFailure> SecretServiceCredentials::remove(std::string_view target_name) {
  auto items = find_items(target_name, SECRET_SEARCH_NONE);
  if (!items) return std::unexpected(items.error());
  if (!*items) return std::unexpected(CredentialFailure::kNotFound);
  // Every item of the target goes, so no older copy of the key stays behind.
  for (GList* node = items->get(); node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    GErrorSlot error;
    // The first item that is locked or cannot be deleted ends the loop, and earlier deletions
    // stand. With two unlocked items and a locked one, both unlocked ones are gone before kOther
    // is returned.
    if (secret_item_get_locked(item) || !secret_item_delete_sync(item, nullptr, error.out())) {
      return std::unexpected(CredentialFailure::kOther);
    }
  }
  return {};
}

}  // namespace qv::linux_shell
