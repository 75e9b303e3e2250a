// System-wide hot keys through RegisterHotKey on a message-only window of the
// main thread. MOD_NOREPEAT keeps a held combination from repeating; Windows
// reports only the press (WM_HOTKEY), so the release is found by polling the
// keys until one of them is up.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "platform/windows/win_window.h"
#include "shell/hot_key_port.h"

namespace qv::win_shell {

class Win32HotKeys final : public HotKeyPort {
 public:
  // Call on the main thread.
  [[nodiscard]] static ShellResult<std::unique_ptr<Win32HotKeys>> create();
  ~Win32HotKeys() override;
  Win32HotKeys(const Win32HotKeys&) = delete;
  Win32HotKeys& operator=(const Win32HotKeys&) = delete;

  // The window that receives WM_HOTKEY; the id of a binding is its position + 1.
  HWND window() const { return window_->handle(); }

  // How often the keys are looked at while a combination is held.
  static constexpr UINT kReleasePollMs = 30;

  // HotKeyPort overrides:
  [[nodiscard]] ShellResult<void> register_shortcut(const Shortcut& shortcut, HotKeyHandler handler) override;

 private:
  struct Binding {
    Shortcut shortcut;
    UINT modifiers = 0;  // MOD_* without MOD_NOREPEAT.
    UINT key = 0;        // The virtual key.
    HotKeyHandler handler;
    bool held = false;
  };

  Win32HotKeys() = default;
  std::optional<LRESULT> on_message(UINT message, WPARAM wparam);
  bool keys_down(const Binding& binding) const;

  std::unique_ptr<Win32Window> window_;
  std::vector<Binding> bindings_;
};

}  // namespace qv::win_shell
