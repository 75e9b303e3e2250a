/*
 * Turns system-wide key combinations into pressed and released calls on a handler. Registration
 * appends a binding, whose position gives the id shared by its hot key and its timer. WM_HOTKEY
 * marks the binding held and starts the timer; each WM_TIMER then checks the keys, and the first
 * to find one up ends the hold and reports the release. Bindings are never removed singly, so ids
 * stay valid until destruction.
 */
#include "platform/windows/hotkey_win.h"

#include <fmt/format.h>

namespace qv::win_shell {
namespace {

// The high bit says the key is down now; the low bit is masked off.
bool key_down(int virtual_key) { return (GetAsyncKeyState(virtual_key) & 0x8000) != 0; }

}  // namespace

ShellResult<std::unique_ptr<Win32HotKeys>> Win32HotKeys::create() {
  std::unique_ptr<Win32HotKeys> hot_keys(new Win32HotKeys());
  Win32HotKeys* raw = hot_keys.get();
  // The callback keeps a plain pointer, which stays good because the object lives on the heap and
  // owns the window. Messages sent during creation find no bindings and are passed over before
  // window_ is used.
  auto window = Win32Window::create(WindowSpec::message_window(L"QuorvikHotKeys"),
                                    [raw](UINT message, WPARAM wparam, LPARAM) { return raw->on_message(message, wparam); });
  if (!window) return std::unexpected(window.error());
  hot_keys->window_ = std::move(*window);
  return hot_keys;
}

// Runs before the members are destroyed, so the window handle still exists. If create() failed,
// there are no bindings and the null window_ is not touched.
Win32HotKeys::~Win32HotKeys() {
  for (std::size_t i = 0; i < bindings_.size(); ++i) UnregisterHotKey(window_->handle(), static_cast<int>(i + 1));
}

ShellResult<void> Win32HotKeys::register_shortcut(const Shortcut& shortcut, HotKeyHandler handler) {
  const bool letter = shortcut.key >= 'A' && shortcut.key <= 'Z';
  const bool digit = shortcut.key >= '0' && shortcut.key <= '9';
  if (!letter && !digit) return std::unexpected(ShellError{fmt::format("{} has no key Windows can register", shortcut.text())});
  // Upper-case letters and digits are their own virtual-key codes ('V' is 0x56).
  Binding binding{shortcut, 0, static_cast<UINT>(shortcut.key), std::move(handler)};
  if (shortcut.modifiers & Shortcut::kControl) binding.modifiers |= MOD_CONTROL;
  if (shortcut.modifiers & Shortcut::kAlt) binding.modifiers |= MOD_ALT;
  if (shortcut.modifiers & Shortcut::kShift) binding.modifiers |= MOD_SHIFT;
  if (shortcut.modifiers & Shortcut::kSuper) binding.modifiers |= MOD_WIN;

  // A refused registration adds no binding, so the next attempt gets the same id.
  const int id = static_cast<int>(bindings_.size() + 1);
  if (!RegisterHotKey(window_->handle(), id, binding.modifiers | MOD_NOREPEAT, binding.key)) {
    return std::unexpected(last_os_error(fmt::format("RegisterHotKey refused {}", shortcut.text())));
  }
  bindings_.push_back(std::move(binding));
  return {};
}

bool Win32HotKeys::keys_down(const Binding& binding) const {
  if (!key_down(static_cast<int>(binding.key))) return false;
  if ((binding.modifiers & MOD_CONTROL) && !key_down(VK_CONTROL)) return false;
  if ((binding.modifiers & MOD_ALT) && !key_down(VK_MENU)) return false;
  if ((binding.modifiers & MOD_SHIFT) && !key_down(VK_SHIFT)) return false;
  // Windows has no side-neutral code for this key, so either one counts.
  if ((binding.modifiers & MOD_WIN) && !key_down(VK_LWIN) && !key_down(VK_RWIN)) return false;
  return true;
}

std::optional<LRESULT> Win32HotKeys::on_message(UINT message, WPARAM wparam) {
  if (message != WM_HOTKEY && message != WM_TIMER) return std::nullopt;
  const std::size_t id = wparam;
  if (id == 0 || id > bindings_.size()) return std::nullopt;
  const std::size_t index = id - 1;
  if (message == WM_HOTKEY) {
    if (bindings_[index].held) return 0;  // The release of the last press is still pending.
    bindings_[index].held = true;
    SetTimer(window_->handle(), id, kReleasePollMs, nullptr);
    // Copies: the handler may register another shortcut and so move the bindings.
    const Shortcut shortcut = bindings_[index].shortcut;
    const HotKeyHandler handler = bindings_[index].handler;
    handler(shortcut, HotKeyState::kPressed);
    return 0;
  }
  // A tick already queued when the timer was killed ends here, as held is false by then.
  if (!bindings_[index].held || keys_down(bindings_[index])) return 0;
  KillTimer(window_->handle(), id);
  bindings_[index].held = false;
  const Shortcut shortcut = bindings_[index].shortcut;
  const HotKeyHandler handler = bindings_[index].handler;
  handler(shortcut, HotKeyState::kReleased);
  return 0;
}

}  // namespace qv::win_shell
