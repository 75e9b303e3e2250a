// The tray on Linux desktops: a StatusNotifierItem on the session bus when a
// StatusNotifierWatcher is there, else an XEmbed icon in the system tray.
#pragma once

#include <memory>

#include "shell/tray_port.h"

typedef struct _GtkWidget GtkWidget;

namespace qv::linux_shell {

class LinuxTray final : public TrayPort {
 public:
  LinuxTray();
  ~LinuxTray() override;
  LinuxTray(const LinuxTray&) = delete;
  LinuxTray& operator=(const LinuxTray&) = delete;

  // TrayPort overrides:
  ShellResult<void> create_tray(TraySpec spec) override;

  // Which kind was made; for the adapter tests.
  enum class Kind { kNone, kStatusNotifier, kXEmbed };
  Kind kind() const { return kind_; }

  // One kind of icon, kept for the life of the process.
  class Icon {
   public:
    virtual ~Icon() = default;
  };

 private:
  Kind kind_ = Kind::kNone;
  std::unique_ptr<Icon> icon_;
};

// The menu as a GTK popup: one item per entry, in order; choosing one calls
// spec.on_menu with its id. Returns a floating-free reference owned by the caller.
GtkWidget* build_popup_menu(const TraySpec& spec);
// Opens the menu at a point of the screen.
void popup_menu_at(GtkWidget* menu, int x, int y);

}  // namespace qv::linux_shell
