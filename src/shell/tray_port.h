// The notification-area icon with its menu.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/image.h"
#include "shell/window_port.h"

namespace qv {

struct TrayMenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
};

// The user chose a menu item.
struct TrayMenuEvent {
  std::string id;
};

// Something happened to the icon itself.
struct TrayIconEvent {
  enum class Kind : std::uint8_t { kClick, kDoubleClick, kEnter, kMove, kLeave };
  enum class Button : std::uint8_t { kNone, kLeft, kMiddle, kRight };
  enum class ButtonState : std::uint8_t { kDown, kUp };

  Kind kind = Kind::kClick;
  Button button = Button::kNone;
  ButtonState state = ButtonState::kUp;  // Meaningful for kClick only.
};

struct TraySpec {
  std::string id;
  RgbaImage icon;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  bool menu_on_left_click = false;
  std::function<void(const TrayMenuEvent&)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

class TrayPort {
 public:
  virtual ~TrayPort() = default;
  // Builds the icon and its menu; the shell keeps both until the process ends.
  // Handlers are called on the main thread.
  [[nodiscard]] virtual ShellResult<void> create_tray(TraySpec spec) = 0;
};

}  // namespace qv
