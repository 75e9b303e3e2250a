// Set-up: what the program brings up, in order, once the event loop runs and
// the hidden panel window exists: log folder, tray, hot key, panel visibility,
// launch-at-login refresh, data folder and database, the Started line, then
// the background work (clipboard watcher and expiry sweeper). Main thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "log/log.h"
#include "shell/launch_at_login.h"
#include "shell/shell_app.h"
#include "storage/storage.h"

namespace qv {

// True when any argument, the program path included, is exactly "--autostart".
bool launched_at_login(std::span<const std::string> args);

// The panel, tray and hot-key failures that reach nobody else go to the log.
class LogNotices final : public ShellNotices {
 public:
  explicit LogNotices(std::function<void(const AppNotice&)> log) : log_(std::move(log)) {}
  void window_failed(const WindowError& error) override;
  void shortcut_not_registered(std::string_view shortcut, std::string_view error) override;

 private:
  std::function<void(const AppNotice&)> log_;
};

// Everything set-up reaches. The functions default to the real ones in main;
// tests give their own.
struct SetupServices {
  ShellApp& app;
  LaunchAtLogin& launch_at_login;
  std::span<const std::string> args;
  std::function<void()> init_log_folder;
  std::function<void(const AppNotice&)> log;
  std::function<std::expected<std::filesystem::path, std::string>()> data_folder;
  std::function<StorageResult<std::shared_ptr<Storage>>(const std::filesystem::path&)> open_database;
  // Starts the watcher, then the sweeper (stopping the watcher again when the
  // sweeper cannot start), and hands the shared state to the commands.
  std::function<std::expected<void, std::string>(const std::shared_ptr<Storage>&)> start_background;
};

// Success, or the text of the failure that ends the process (a TrayError,
// StorageError or ClipboardError). Convenience steps log and go on.
[[nodiscard]] std::expected<void, std::string> setup(SetupServices& services);

}  // namespace qv
