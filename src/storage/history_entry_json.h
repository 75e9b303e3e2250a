// File: storage/history_entry_json.h
//
// The history entry as the page receives it (list_history, toggle_pin and the
// "history://entry-added" event): id, text, capturedAt, sequence, pinned,
// expiresAt, in that order; times as RFC 3339 in the local offset in force at
// that instant; sequence and expiresAt null when absent.
#pragma once

#include "base/json.h"
#include "storage/history.h"

namespace qv {

Json history_entry_json(const StoredEntry& entry);

}  // namespace qv
