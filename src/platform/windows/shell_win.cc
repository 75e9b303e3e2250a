/*
 * Assembles the Windows shell from its parts and runs its message loop. create() builds the parts
 * in order of need and gives up at the first that fails, releasing those already made; run() then
 * queues set-up and serves messages until the loop ends.
 */
#include "platform/windows/shell_win.h"

#include <cstdio>

namespace qv::win_shell {

// Reads launch_args from config_, as the parameter has been moved from by then; config_ must stay
// declared before autostart_.
Win32Shell::Win32Shell(ShellConfig config, std::unique_ptr<Win32SingleInstance> instance)
    : config_(std::move(config)),
      instance_(std::move(instance)),
      autostart_(RegistryLaunchAtLogin::for_current_executable(config_.launch_args)) {}

Win32Shell::~Win32Shell() = default;

ShellResult<std::unique_ptr<Win32Shell>> Win32Shell::create(ShellConfig config,
                                                            std::unique_ptr<Win32SingleInstance> instance) {
  std::unique_ptr<Win32Shell> shell(new Win32Shell(std::move(config), std::move(instance)));
  auto loop = Win32EventLoop::create();
  if (!loop) return std::unexpected(loop.error());
  shell->loop_ = std::move(*loop);
  // Dereferences commands, so it must not be null; make_platform() refuses such a config
  // beforehand. The loop must exist by now too.
  shell->bridge_ = std::make_unique<PageBridge>(*shell->config_.commands, *shell->loop_);
  auto tray = Win32Tray::create();
  if (!tray) return std::unexpected(tray.error());
  shell->tray_ = std::move(*tray);
  auto hot_keys = Win32HotKeys::create();
  if (!hot_keys) return std::unexpected(hot_keys.error());
  shell->hot_keys_ = std::move(*hot_keys);
  // The hidden panel exists before set-up runs, as set-up shows or hides it.
  auto panel = Win32PanelWindow::create(shell->config_.window, shell->config_.on_window_event);
  if (!panel) return std::unexpected(panel.error());
  shell->panel_ = std::move(*panel);
  return shell;
}

// A closed panel counts as not found. The shell keeps ownership of the returned window.
WindowPort* Win32Shell::find_window(std::string_view label) {
  if (panel_ == nullptr || panel_->handle() == nullptr || panel_->label() != label) return nullptr;
  return panel_.get();
}

int Win32Shell::run(SetupFn setup) {
  // Set-up runs as the loop's first task, once the loop is serving messages.
  auto queued = loop_->run_on_main([this, setup = std::move(setup)] {
    if (auto done = setup(); !done) {
      std::fprintf(stderr, "%s\n", done.error().c_str());
      loop_->quit(1);
    }
  });
  // If set-up cannot be queued, the loop is never entered.
  if (!queued) {
    std::fprintf(stderr, "%s\n", queued.error().message.c_str());
    return 1;
  }
  return loop_->run();
}

}  // namespace qv::win_shell
