// "The application" as the panel, tray and hot-key logic reach it: the shell's
// parts they use and where their failures go. Lives as long as the shell.
#pragma once

#include "shell/panel_window.h"
#include "shell/event_loop.h"
#include "shell/hot_key_port.h"
#include "shell/image.h"
#include "shell/tray_port.h"
#include "shell/window_port.h"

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
