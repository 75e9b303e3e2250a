// File: storage/snippets.h
//
// The snippets table: list, add, delete, read one template. Names and
// templates are stored exactly as given (the snippet commands validate and
// trim before calling insert_snippet). Failures use the history's
// StorageError variants and texts, plus SnippetNotFound.
//
// Example:
//   auto snippet = insert_snippet(storage, "greeting", "Hello {{name}}");
//   auto all = query_snippets(storage);    // newest first
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/time_text.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace qv {

// One snippets row; created_at in the local time zone.
struct StoredSnippet {
  std::int64_t id = 0;
  std::string name;
  std::string template_text;  // the "template" column
  OffsetDateTime created_at;

  friend bool operator==(const StoredSnippet&, const StoredSnippet&) = default;
};

// Newest created_at first, the higher id first on equal times. Query or Timestamp.
[[nodiscard]] StorageResult<std::vector<StoredSnippet>> query_snippets(Storage& storage);

// Stores a snippet created now and returns it as stored. Insert or Timestamp.
[[nodiscard]]
StorageResult<StoredSnippet> insert_snippet(Storage& storage, std::string_view name, std::string_view template_text);

// SnippetNotFound when no row had the id; Delete.
[[nodiscard]] StorageResult<void> remove_snippet(Storage& storage, std::int64_t id);

// SnippetNotFound; Query.
[[nodiscard]] StorageResult<std::string> get_snippet_template(Storage& storage, std::int64_t id);

}  // namespace qv
