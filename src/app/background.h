// File: app/background.h
//
// The background work set-up starts once the database is open: the clipboard
// watcher, then the expiry sweeper, then the page's commands over the state
// they share. When the sweeper cannot start, the watcher is stopped and
// joined again before the failure is returned, so a failed start leaves no
// thread behind and no command registered.
//
// Example (set-up's last step):
//   auto started = start_background(services, storage);
//   if (!started) return fail(started.error());
//   background = std::move(*started);       // lives until the loop has ended
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/clock.h"
#include "ai/credential_port.h"
#include "ai/openai.h"
#include "clipboard/clipboard_access.h"
#include "clipboard/clipboard_error.h"
#include "clipboard/clipboard_port.h"
#include "clipboard/expiry_sweeper.h"
#include "clipboard/history_events.h"
#include "clipboard/pending_copy.h"
#include "clipboard/watcher.h"
#include "commands/dispatcher.h"
#include "log/log.h"
#include "shell/launch_at_login.h"
#include "shell/window_port.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace qv {

// What the background start uses; everything outlives what it starts.
struct BackgroundServices {
  std::shared_ptr<ClipboardPort> clipboard;
  // Where the watcher and the sweeper report the history's changes.
  std::shared_ptr<HistoryEvents> events;
  // Empty until the start registers the commands on it.
  commands::CommandDispatcher& commands;
  WindowHost& windows;
  LaunchAtLogin& launch_at_login;
  const SteadyClock& steady_clock = SteadyClock::real();
  LogFile* log = &process_log();
  // The thread starters; tests give their own to reach the failure paths.
  std::function<std::expected<std::jthread, ClipboardError>(WatcherContext)> start_watcher = qv::start_watcher;
  std::function<std::expected<std::jthread, StorageError>(SweeperContext)> start_sweeper = qv::start_sweeper;
  // For the action and key commands: where the OpenAI key is kept, and the API.
  std::shared_ptr<ai::CredentialPort> credentials = {};
  std::shared_ptr<const ai::OpenAiClient> openai = {};
};

// The state handed over for the rest of the run. Members are destroyed from the
// last: the sweeper stops first, then the watcher, then the scrubber; the marker, the clipboard
// and the storage go once no thread uses them.
struct Background {
  std::shared_ptr<Storage> storage;
  std::shared_ptr<ClipboardAccess> clipboard;
  std::shared_ptr<PendingCopy> pending;
  // Stops after the watcher and the sweeper, so their last deletes are scrubbed too.
  std::jthread scrubber;
  std::jthread watcher;
  std::jthread sweeper;
};

// Starts the watcher, then the sweeper, then registers the commands. The error
// is the text of the ClipboardError or StorageError that stopped it.
[[nodiscard]] std::expected<Background, std::string> start_background(BackgroundServices& services,
                                                                      std::shared_ptr<Storage> storage);

}  // namespace qv
