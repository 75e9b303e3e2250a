// The application shell: one per process, owning the event loop, the panel
// window with its web view, the tray, hot keys and launch at login. Each OS
// builds its own in make_platform() (platform/platform.h).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/event_sink.h"
#include "shell/command_handler.h"
#include "shell/event_loop.h"
#include "shell/hot_key_port.h"
#include "shell/image.h"
#include "shell/launch_at_login.h"
#include "shell/page_port.h"
#include "shell/single_instance_port.h"
#include "shell/tray_port.h"
#include "shell/window_port.h"

namespace qv {

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

// The one window the shell creates, hidden, before set-up runs.
struct WindowDefinition {
  std::string label;
  std::string title;
  int width = 0;  // Logical pixels.
  int height = 0;
  Rgba background;
  std::string start_path;  // An asset path, e.g. "/index.html".
  RgbaImage icon;          // The window's own icon; may be empty.
};

struct ShellConfig {
  std::string identifier;                // Roots the single-instance names.
  SecondStart self;                      // This process's command line and folder.
  std::vector<std::string> launch_args;  // Given to launch at login.
  WindowDefinition window;
  const AssetSource* assets = nullptr;   // Outlives the shell.
  CommandHandler* commands = nullptr;    // Outlives the shell.
  WindowEventHandler on_window_event;
  SecondStartHandler on_second_start;
};

// Runs once the loop is ready and the window exists. A failure ends the
// process with a non-zero status and its text on the standard error stream.
using SetupFn = std::function<std::expected<void, std::string>()>;

class Shell {
 public:
  virtual ~Shell() = default;
  virtual EventLoop& loop() = 0;
  virtual WindowHost& windows() = 0;
  virtual TrayPort& tray() = 0;
  virtual HotKeyPort& hot_keys() = 0;
  virtual LaunchAtLogin& launch_at_login() = 0;
  // Events to the page; emit is safe from any thread.
  virtual EventSink& events() = 0;
  // Creates the window, calls `setup`, then runs the loop until quit. Returns
  // the exit status.
  virtual int run(SetupFn setup) = 0;
};

}  // namespace qv
