// One running instance per user session on Windows. The named mutex
// "<id>-sim" marks the running instance; it listens on a message-only window
// of class "<id>-sic" named "<id>-siw". A later start finds that window, sends
// it its folder and arguments with WM_COPYDATA, and ends.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/windows/win_handle.h"
#include "platform/windows/win_window.h"
#include "shell/single_instance_port.h"

namespace qv::win_shell {

// Lets the process with the given id take the foreground (AllowSetForegroundWindow).
using ForegroundGrant = BOOL(WINAPI*)(DWORD process_id);

class Win32SingleInstance final : public SingleInstancePort {
 public:
  explicit Win32SingleInstance(std::string identifier, ForegroundGrant grant = AllowSetForegroundWindow);
  ~Win32SingleInstance() override;
  Win32SingleInstance(const Win32SingleInstance&) = delete;
  Win32SingleInstance& operator=(const Win32SingleInstance&) = delete;

  // How long a later start waits for the running instance's window to exist
  // (it is made right after the mutex) and then for its answer.
  static constexpr DWORD kFindTimeoutMs = 5000;
  static constexpr UINT kAnswerTimeoutMs = 10000;

  // SingleInstancePort overrides. Call on the main thread: the receiving
  // window belongs to it, so hand-overs arrive through its message loop.
  [[nodiscard]] ShellResult<Role> claim(const SecondStart& self, SecondStartHandler handler) override;

  // Why a later start that found the instance running could not reach it
  // (claim then still says kHandedOver): the running instance's window was not
  // found in time, or it did not take the hand-over.
  const std::optional<ShellError>& unreached() const { return unreached_; }

 private:
  std::optional<LRESULT> on_message(UINT message, LPARAM lparam);

  std::string identifier_;
  ForegroundGrant grant_;
  std::optional<ShellError> unreached_;
  KernelHandle mutex_;  // closed after the window, which it guards
  std::wstring class_name_;
  SecondStartHandler handler_;
  std::unique_ptr<Win32Window> window_;
};

// The hand-over's bytes: the folder, then each argument, each ended by a NUL.
std::string encode_second_start(const SecondStart& start);
// Nothing when the bytes are not of that shape.
std::optional<SecondStart> decode_second_start(std::string_view bytes);

}  // namespace qv::win_shell
