/*
 * Builds every StorageError and turns it into text. The named constructors pick a Kind and fill
 * just the fields that kind carries, leaving the others at their defaults; the queries at the end
 * look the kind up in one constant table, kForms. Nothing is formatted until message is called, so
 * an error travels as plain data and can be compared field by field. A new kind needs its
 * enumerator, a table row and a way to construct it.
 */
#include "storage/storage_error.h"

#include <cassert>
#include <cstdint>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/error_form.h"

namespace qv {

using Kind = StorageError::Kind;
using namespace fmt::literals;
using Path = decltype("path"_a = std::string_view());
using Number = decltype("number"_a = std::int64_t());  // the migration version or the row id
using Name = decltype("name"_a = std::string_view());
using Cause = decltype("cause"_a = std::string_view());

// The rows stand in the order of the Kind enumerators, and kTimestamp, the last of them, is given
// as the template argument; a kind added at the end changes both. A text may name only the four
// placeholders declared above and uses just those its kind fills. Migration takes three: version
// 3, name "pins" and cause "disk full" read "cannot apply migration 3 (pins): disk full".
constexpr ErrorForms<Kind::kTimestamp, Path, Number, Name, Cause> kForms{{{
    {Kind::kResolveDataDir, "ResolveDataDir", "storage", "cannot resolve the application data directory: {cause}"},
    {Kind::kCreateDir, "CreateDir", "storage", "cannot create the database directory {path}: {cause}"},
    {Kind::kOpen, "Open", "storage", "cannot open the database at {path}: {cause}"},
    {Kind::kConfigure, "Configure", "storage", "cannot configure the database connection: {cause}"},
    {Kind::kInitSchemaVersion, "InitSchemaVersion", "storage",
     "cannot initialise the schema version table: {cause}"},
    {Kind::kReadSchemaVersion, "ReadSchemaVersion", "storage", "cannot read the current schema version: {cause}"},
    {Kind::kMigration, "Migration", "storage", "cannot apply migration {number} ({name}): {cause}"},
    {Kind::kInsert, "Insert", "storage", "cannot save the clipboard entry: {cause}"},
    {Kind::kQuery, "Query", "storage", "cannot read the clipboard history: {cause}"},
    {Kind::kUpdate, "Update", "storage", "cannot update the clipboard entry: {cause}"},
    {Kind::kDelete, "Delete", "storage", "cannot delete the clipboard entry: {cause}"},
    {Kind::kPrune, "Prune", "storage", "cannot prune the clipboard history: {cause}"},
    {Kind::kSweeperStart, "SweeperStart", "storage", "cannot start the expiry sweeper thread: {cause}"},
    {Kind::kReadSettings, "ReadSettings", "storage", "cannot read the settings: {cause}"},
    {Kind::kWriteSetting, "WriteSetting", "storage", "cannot save the setting: {cause}"},
    {Kind::kEntryPinned, "EntryPinned", "entryPinned",
     "clipboard entry {number} is pinned and cannot be deleted"},
    {Kind::kEntryNotFound, "EntryNotFound", "storage", "clipboard entry {number} does not exist"},
    {Kind::kSnippetNotFound, "SnippetNotFound", "storage", "snippet {number} does not exist"},
    {Kind::kTimestamp, "Timestamp", "storage",
     "stored timestamp for entry {number} is not a valid RFC 3339 date: {cause}"},
}}};

StorageError StorageError::resolve_data_dir(StorageCause cause) { return {Kind::kResolveDataDir, std::move(cause)}; }

StorageError StorageError::create_dir(std::string path, StorageCause cause) {
  return {Kind::kCreateDir, std::move(cause), std::move(path)};
}

StorageError StorageError::open(std::string path, StorageCause cause) {
  return {Kind::kOpen, std::move(cause), std::move(path)};
}

// The empty braces hold the place of the path, so that the version lands in number_ and the name
// in name_.
StorageError StorageError::migration(std::int64_t version, std::string name, StorageCause cause) {
  return {Kind::kMigration, std::move(cause), {}, version, std::move(name)};
}

StorageError StorageError::sweeper_start(StorageCause cause) { return {Kind::kSweeperStart, std::move(cause)}; }

// With nullopt as the cause, source() returns null; the id shares number_ with the migration
// version.
StorageError StorageError::entry_pinned(std::int64_t id) { return {Kind::kEntryPinned, std::nullopt, {}, id}; }

StorageError StorageError::entry_not_found(std::int64_t id) { return {Kind::kEntryNotFound, std::nullopt, {}, id}; }

StorageError StorageError::snippet_not_found(std::int64_t id) { return {Kind::kSnippetNotFound, std::nullopt, {}, id}; }

StorageError StorageError::timestamp(std::int64_t id, StorageCause cause) {
  return {Kind::kTimestamp, std::move(cause), {}, id};
}

// Accepts only kinds whose text needs nothing but {cause}. Any other kind would leave its path
// empty or its number 0 in the message, so those have their own constructors. The assert is gone
// when NDEBUG is defined, so callers must keep to the list themselves.
StorageError StorageError::database(Kind kind, StorageCause cause) {
  assert(kind == Kind::kConfigure || kind == Kind::kInitSchemaVersion || kind == Kind::kReadSchemaVersion ||
         kind == Kind::kInsert || kind == Kind::kQuery || kind == Kind::kUpdate || kind == Kind::kDelete ||
         kind == Kind::kPrune || kind == Kind::kReadSettings || kind == Kind::kWriteSetting);
  return {kind, std::move(cause)};
}

std::string_view StorageError::kind_name() const { return kForms[kind_].name; }

std::string_view StorageError::page_kind() const { return kForms[kind_].page_kind; }

std::string StorageError::message() const {
  // A kind without a cause gets an empty view; its text has no {cause}, so nothing shows.
  const std::string_view cause = cause_ ? std::string_view(cause_->message) : std::string_view();
  return kForms.format(kind_, Path(path_), Number(number_), Name(name_), Cause(cause));
}

}  // namespace qv
