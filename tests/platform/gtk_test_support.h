// Helpers for adapter tests that drive the real GTK shell under Xvfb.
#pragma once

#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "base/unique_handle.h"
#include "platform/linux/glib_ptr.h"

namespace qv::testing_support {

// Turns the main loop until `done` holds or the time is up; returns `done()`.
// The default limit only ends a failing test: a loaded machine stays well within it.
inline bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(5000);
  }
  return true;
}

inline void spin_for(std::chrono::milliseconds span) {
  spin_until([] { return false; }, span);
}

// Runs a command line to its end while the main loop keeps turning; returns its exit status.
inline int run_command(const std::string& command_line, std::string* out = nullptr) {
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(command_line.c_str(), nullptr, &argv, nullptr)) return -1;
  const UniqueHandle<gchar*, g_strfreev> owned_argv(argv);
  const linux_shell::GObjectPtr<GSubprocess> owned_process(g_subprocess_newv(
      argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE), nullptr));
  GSubprocess* const process = owned_process.get();
  if (process == nullptr) return -1;
  bool finished = false;
  gchar* captured = nullptr;
  struct Done {
    bool* finished;
    gchar** captured;
  } done{&finished, &captured};
  g_subprocess_communicate_utf8_async(
      process, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* d = static_cast<Done*>(data);
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, d->captured, nullptr, nullptr);
        *d->finished = true;
      },
      &done);
  spin_until([&] { return finished; }, std::chrono::seconds(30));
  int status = g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
  const linux_shell::GFreePtr<gchar> owned_captured(captured);
  if (out != nullptr && captured != nullptr) *out = captured;
  return status;
}

// A helper program (a tray, a clipboard owner, ...) for the length of a test.
// The kill is sent from GLib's worker thread, so the end waits for it: a
// helper left running would meet the next test's windows.
inline void end_helper(GSubprocess* process) {
  g_subprocess_force_exit(process);
  g_subprocess_wait(process, nullptr, nullptr);
  g_object_unref(process);
}
using ScopedProcess = UniqueHandle<GSubprocess, end_helper>;

inline ScopedProcess start_helper(const char* const* argv, GSubprocessFlags flags) {
  return ScopedProcess(g_subprocess_newv(argv, flags, nullptr));
}

// An identifier no other test process uses, so parallel tests do not meet
// each other's single-instance guard.
inline std::string unique_identifier(const char* name) { return fmt::format("com.quorvik.test-{}-{}", name, getpid()); }

}  // namespace qv::testing_support
