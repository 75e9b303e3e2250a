// The tray on Linux desktops: a StatusNotifierItem on the session bus when a
// StatusNotifierWatcher is there, else an XEmbed icon in the system tray.
#pragma once

#include <memory>

#include "platform/linux/tray_menu_gtk.h"
#include "shell/tray_port.h"

namespace qv::linux_shell {

class LinuxTray final : public TrayPort {
 public:
  LinuxTray();
  ~LinuxTray() override;
  LinuxTray(const LinuxTray&) = delete;
  LinuxTray& operator=(const LinuxTray&) = delete;

  // TrayPort overrides:
  [[nodiscard]] ShellResult<void> create_tray(TraySpec spec) override;

  // Which kind was made; for the adapter tests.
  enum class Kind { kNone, kStatusNotifier, kXEmbed };
  Kind kind() const { return kind_; }

 private:
  Kind kind_ = Kind::kNone;
  std::unique_ptr<TrayIcon> icon_;
};

}  // namespace qv::linux_shell
