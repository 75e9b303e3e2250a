// File: commands/command_context.h
//
// What the page's commands work with: the shared state set-up hands them once
// the database, the own-copy marker and the clipboard exist, with the
// credential store that keeps the OpenAI key and the OpenAI client. The
// commands keep what it shares for the life of the process.
#pragma once

#include <memory>

#include "ai/credential_port.h"
#include "ai/openai.h"
#include "base/clock.h"
#include "clipboard/clipboard_access.h"
#include "clipboard/pending_copy.h"
#include "shell/launch_at_login.h"
#include "shell/window_port.h"
#include "storage/storage.h"

namespace qv::commands {

struct CommandContext {
  std::shared_ptr<Storage> storage;
  // The own-copy marker, shared with the clipboard watcher.
  std::shared_ptr<PendingCopy> pending;
  // Writes the clipboard; shared with the watcher, which reads through it.
  std::shared_ptr<ClipboardAccess> clipboard;
  // The clock the watcher measures the own-copy window with.
  const SteadyClock& steady_clock;
  // The shell's windows; used on the main thread only.
  WindowHost& windows;
  // The login registration; used on the main thread only.
  LaunchAtLogin& launch_at_login;
  // The system credential store that keeps the OpenAI key.
  std::shared_ptr<ai::CredentialPort> credentials = {};
  // The OpenAI API, for the AI actions and the key check.
  std::shared_ptr<const ai::OpenAiClient> openai = {};
};

}  // namespace qv::commands
