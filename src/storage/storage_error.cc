#include "storage/storage_error.h"

#include <cassert>
#include <utility>

#include <fmt/format.h>

#include "base/error_form.h"

namespace qv {

using Kind = StorageError::Kind;

// In the order of StorageError::Kind. {number} is the migration version or the row id.
constexpr ErrorForms<Kind, 19> kForms{{{
    {"ResolveDataDir", "storage", "cannot resolve the application data directory: {cause}"},
    {"CreateDir", "storage", "cannot create the database directory {path}: {cause}"},
    {"Open", "storage", "cannot open the database at {path}: {cause}"},
    {"Configure", "storage", "cannot configure the database connection: {cause}"},
    {"InitSchemaVersion", "storage", "cannot initialise the schema version table: {cause}"},
    {"ReadSchemaVersion", "storage", "cannot read the current schema version: {cause}"},
    {"Migration", "storage", "cannot apply migration {number} ({name}): {cause}"},
    {"Insert", "storage", "cannot save the clipboard entry: {cause}"},
    {"Query", "storage", "cannot read the clipboard history: {cause}"},
    {"Update", "storage", "cannot update the clipboard entry: {cause}"},
    {"Delete", "storage", "cannot delete the clipboard entry: {cause}"},
    {"Prune", "storage", "cannot prune the clipboard history: {cause}"},
    {"SweeperStart", "storage", "cannot start the expiry sweeper thread: {cause}"},
    {"ReadSettings", "storage", "cannot read the settings: {cause}"},
    {"WriteSetting", "storage", "cannot save the setting: {cause}"},
    {"EntryPinned", "entryPinned", "clipboard entry {number} is pinned and cannot be deleted"},
    {"EntryNotFound", "storage", "clipboard entry {number} does not exist"},
    {"SnippetNotFound", "storage", "snippet {number} does not exist"},
    {"Timestamp", "storage", "stored timestamp for entry {number} is not a valid RFC 3339 date: {cause}"},
}}};
static_assert(kForms.rows.size() == static_cast<std::size_t>(Kind::kTimestamp) + 1);

StorageError StorageError::resolve_data_dir(StorageCause cause) {
  StorageError e(Kind::kResolveDataDir);
  e.cause_ = std::move(cause);
  return e;
}

StorageError StorageError::create_dir(std::string path, StorageCause cause) {
  StorageError e(Kind::kCreateDir);
  e.path_ = std::move(path);
  e.cause_ = std::move(cause);
  return e;
}

StorageError StorageError::open(std::string path, StorageCause cause) {
  StorageError e(Kind::kOpen);
  e.path_ = std::move(path);
  e.cause_ = std::move(cause);
  return e;
}

StorageError StorageError::migration(std::int64_t version, std::string name, StorageCause cause) {
  StorageError e(Kind::kMigration);
  e.number_ = version;
  e.name_ = std::move(name);
  e.cause_ = std::move(cause);
  return e;
}

StorageError StorageError::sweeper_start(StorageCause cause) {
  StorageError e(Kind::kSweeperStart);
  e.cause_ = std::move(cause);
  return e;
}

StorageError StorageError::entry_pinned(std::int64_t id) {
  StorageError e(Kind::kEntryPinned);
  e.number_ = id;
  return e;
}

StorageError StorageError::entry_not_found(std::int64_t id) {
  StorageError e(Kind::kEntryNotFound);
  e.number_ = id;
  return e;
}

StorageError StorageError::snippet_not_found(std::int64_t id) {
  StorageError e(Kind::kSnippetNotFound);
  e.number_ = id;
  return e;
}

StorageError StorageError::timestamp(std::int64_t id, StorageCause cause) {
  StorageError e(Kind::kTimestamp);
  e.number_ = id;
  e.cause_ = std::move(cause);
  return e;
}

StorageError StorageError::database(Kind kind, StorageCause cause) {
  assert(kind == Kind::kConfigure || kind == Kind::kInitSchemaVersion || kind == Kind::kReadSchemaVersion ||
         kind == Kind::kInsert || kind == Kind::kQuery || kind == Kind::kUpdate || kind == Kind::kDelete ||
         kind == Kind::kPrune || kind == Kind::kReadSettings || kind == Kind::kWriteSetting);
  StorageError e(kind);
  e.cause_ = std::move(cause);
  return e;
}

std::string_view StorageError::kind_name() const { return kForms[kind_].name; }

std::string_view StorageError::page_kind() const { return kForms[kind_].page_kind; }

std::string StorageError::message() const {
  const std::string_view cause = cause_ ? std::string_view(cause_->message) : std::string_view();
  return fmt::format(fmt::runtime(kForms[kind_].text), fmt::arg("path", path_), fmt::arg("number", number_),
                     fmt::arg("name", name_), fmt::arg("cause", cause));
}

}  // namespace qv
