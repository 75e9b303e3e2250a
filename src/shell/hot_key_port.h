// System-wide keyboard shortcuts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/window_port.h"

namespace qv {

enum class HotKeyState : std::uint8_t { kPressed, kReleased };

struct Shortcut {
  enum Modifier : std::uint8_t { kControl = 1, kAlt = 2, kShift = 4, kSuper = 8 };
  std::uint8_t modifiers = 0;
  char key = 0;  // An upper-case letter.

  // "Ctrl+Alt+V".
  std::string text() const;
  bool operator==(const Shortcut&) const = default;
};

using HotKeyHandler = std::function<void(const Shortcut&, HotKeyState)>;

class HotKeyPort {
 public:
  virtual ~HotKeyPort() = default;
  // Claims the combination for this program. The handler runs on the main
  // thread, once with kPressed when the keys go down (holding them does not
  // repeat) and once with kReleased when they come up. Fails when another
  // program holds the combination; the error is the service's own text.
  [[nodiscard]] virtual ShellResult<void> register_shortcut(const Shortcut& shortcut, HotKeyHandler handler) = 0;
};

inline std::string Shortcut::text() const {
  std::string out;
  if (modifiers & kControl) out += "Ctrl+";
  if (modifiers & kAlt) out += "Alt+";
  if (modifiers & kShift) out += "Shift+";
  if (modifiers & kSuper) out += "Super+";
  out += key;
  return out;
}

}  // namespace qv
