// File: storage/storage_error.h
//
// StorageError, the error of every storage operation (and of the three set-up
// steps around the database: the data folder look-up, the folder creation and
// the sweeper thread start). Each variant has a fixed English text; variants
// that wrap a failure keep it as their cause, with SQLite's extended result
// code when SQLite reported it.
//
// Example:
//   auto entry = save_entry(storage, capture);
//   if (!entry) {
//     log(entry.error().message());               // "cannot save the clipboard entry: ..."
//     if (entry.error().kind() == StorageError::Kind::kEntryPinned) ...
//   }
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qv {

// The failure a StorageError wraps: the database layer's (or the OS's, or the
// date parser's) own text, and SQLite's extended result code when SQLite
// reported the failure.
struct StorageCause {
  std::string message;
  std::optional<int> sqlite_code;

  friend bool operator==(const StorageCause&, const StorageCause&) = default;
};

class StorageError {
 public:
  // In this order; the names without the k are the variants' debugging names.
  enum class Kind : std::uint8_t {
    kResolveDataDir,
    kCreateDir,
    kOpen,
    kConfigure,
    kInitSchemaVersion,
    kReadSchemaVersion,
    kMigration,
    kInsert,
    kQuery,
    kUpdate,
    kDelete,
    kPrune,
    kSweeperStart,
    kReadSettings,
    kWriteSetting,
    kEntryPinned,
    kEntryNotFound,
    kSnippetNotFound,
    kTimestamp,
  };

  static StorageError resolve_data_dir(StorageCause cause);
  static StorageError create_dir(std::string path, StorageCause cause);
  static StorageError open(std::string path, StorageCause cause);
  static StorageError migration(std::int64_t version, std::string name, StorageCause cause);
  static StorageError sweeper_start(StorageCause cause);
  static StorageError entry_pinned(std::int64_t id);
  static StorageError entry_not_found(std::int64_t id);
  static StorageError snippet_not_found(std::int64_t id);
  static StorageError timestamp(std::int64_t id, StorageCause cause);
  // The variants whose only field is a database failure: Configure,
  // InitSchemaVersion, ReadSchemaVersion, Insert, Query, Update, Delete, Prune,
  // ReadSettings and WriteSetting.
  static StorageError database(Kind kind, StorageCause cause);

  Kind kind() const { return kind_; }
  // "EntryPinned", "Migration", ...
  std::string_view kind_name() const;
  // The fixed text with its fields filled in.
  std::string message() const;
  // The kind the page receives: "entryPinned" for EntryPinned, else "storage".
  std::string_view page_kind() const;
  // The wrapped failure; null for EntryPinned, EntryNotFound and SnippetNotFound.
  const StorageCause* source() const { return cause_ ? &*cause_ : nullptr; }

  // Fields; each is meaningful only for the variants that carry it.
  const std::string& path() const { return path_; }
  std::int64_t version() const { return number_; }
  const std::string& name() const { return name_; }
  std::int64_t id() const { return number_; }

  friend bool operator==(const StorageError&, const StorageError&) = default;

 private:
  StorageError(Kind kind, std::optional<StorageCause> cause, std::string path = {}, std::int64_t number = 0,
               std::string name = {})
      : kind_(kind), path_(std::move(path)), name_(std::move(name)), number_(number), cause_(std::move(cause)) {}

  Kind kind_;
  std::string path_;
  std::string name_;
  std::int64_t number_ = 0;  // the migration version or the row id
  std::optional<StorageCause> cause_;
};

template <typename T>
using StorageResult = std::expected<T, StorageError>;

}  // namespace qv
