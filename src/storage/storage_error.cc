#include "storage/storage_error.h"

#include <cassert>
#include <utility>

#include <fmt/format.h>

namespace qv {

using Kind = StorageError::Kind;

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

std::string_view StorageError::kind_name() const {
  switch (kind_) {
    case Kind::kResolveDataDir: return "ResolveDataDir";
    case Kind::kCreateDir: return "CreateDir";
    case Kind::kOpen: return "Open";
    case Kind::kConfigure: return "Configure";
    case Kind::kInitSchemaVersion: return "InitSchemaVersion";
    case Kind::kReadSchemaVersion: return "ReadSchemaVersion";
    case Kind::kMigration: return "Migration";
    case Kind::kInsert: return "Insert";
    case Kind::kQuery: return "Query";
    case Kind::kUpdate: return "Update";
    case Kind::kDelete: return "Delete";
    case Kind::kPrune: return "Prune";
    case Kind::kSweeperStart: return "SweeperStart";
    case Kind::kReadSettings: return "ReadSettings";
    case Kind::kWriteSetting: return "WriteSetting";
    case Kind::kEntryPinned: return "EntryPinned";
    case Kind::kEntryNotFound: return "EntryNotFound";
    case Kind::kSnippetNotFound: return "SnippetNotFound";
    case Kind::kTimestamp: return "Timestamp";
  }
  return "Unknown";
}

std::string StorageError::message() const {
  const std::string_view cause = cause_ ? std::string_view(cause_->message) : std::string_view();
  switch (kind_) {
    case Kind::kResolveDataDir:
      return fmt::format("cannot resolve the application data directory: {}", cause);
    case Kind::kCreateDir:
      return fmt::format("cannot create the database directory {}: {}", path_, cause);
    case Kind::kOpen:
      return fmt::format("cannot open the database at {}: {}", path_, cause);
    case Kind::kConfigure:
      return fmt::format("cannot configure the database connection: {}", cause);
    case Kind::kInitSchemaVersion:
      return fmt::format("cannot initialise the schema version table: {}", cause);
    case Kind::kReadSchemaVersion:
      return fmt::format("cannot read the current schema version: {}", cause);
    case Kind::kMigration:
      return fmt::format("cannot apply migration {} ({}): {}", number_, name_, cause);
    case Kind::kInsert:
      return fmt::format("cannot save the clipboard entry: {}", cause);
    case Kind::kQuery:
      return fmt::format("cannot read the clipboard history: {}", cause);
    case Kind::kUpdate:
      return fmt::format("cannot update the clipboard entry: {}", cause);
    case Kind::kDelete:
      return fmt::format("cannot delete the clipboard entry: {}", cause);
    case Kind::kPrune:
      return fmt::format("cannot prune the clipboard history: {}", cause);
    case Kind::kSweeperStart:
      return fmt::format("cannot start the expiry sweeper thread: {}", cause);
    case Kind::kReadSettings:
      return fmt::format("cannot read the settings: {}", cause);
    case Kind::kWriteSetting:
      return fmt::format("cannot save the setting: {}", cause);
    case Kind::kEntryPinned:
      return fmt::format("clipboard entry {} is pinned and cannot be deleted", number_);
    case Kind::kEntryNotFound:
      return fmt::format("clipboard entry {} does not exist", number_);
    case Kind::kSnippetNotFound:
      return fmt::format("snippet {} does not exist", number_);
    case Kind::kTimestamp:
      return fmt::format("stored timestamp for entry {} is not a valid RFC 3339 date: {}", number_, cause);
  }
  return std::string(kind_name());
}

}  // namespace qv
