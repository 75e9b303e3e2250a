// Helpers for the Win32 shell tests: pumping the calling thread's messages
// until a condition holds, and names no other test process uses.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

namespace qv::win_shell::testing {

// Dispatches this thread's messages until `done` or the timeout; true when done.
// The default timeout only ends a failing test.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

// "<prefix>-<process id>-<counter>": tests of several processes share one
// session (mutex names) and one registry.
inline std::string unique_name(const std::string& prefix) {
  static int counter = 0;
  return prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

}  // namespace qv::win_shell::testing
