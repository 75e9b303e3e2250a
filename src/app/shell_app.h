// "The application" as the panel, tray and hot-key logic reach it: the shell's
// parts they use and where their failures go. Lives as long as the shell.
#pragma once

#include "app/panel_window.h"
#include "platform/ports/event_loop.h"
#include "platform/ports/hot_key_port.h"
#include "platform/ports/image.h"
#include "platform/ports/tray_port.h"
#include "platform/ports/window_port.h"

namespace qv {

struct ShellApp {
  WindowHost& windows;
  EventLoop& loop;
  TrayPort& tray;
  HotKeyPort& hot_keys;
  ShellNotices& notices;
  const RgbaImage* default_icon = nullptr;  // The program icon's 16 x 16 image, if any.
};

}  // namespace qv
