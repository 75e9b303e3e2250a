// The Linux shell factory.
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include <fmt/format.h>

#include "platform/linux/shell_gtk.h"
#include "platform/linux/single_instance.h"
#include "platform/ports/shell.h"

namespace qv {

std::expected<PlatformStart, ShellError> make_platform(ShellConfig config) {
  if (config.commands == nullptr || config.assets == nullptr) {
    return std::unexpected(ShellError{"the shell needs a command handler and the page's assets"});
  }
  // A later start must hand over and end before it touches the desktop.
  auto instance = std::make_unique<linux_shell::UnixSingleInstance>(config.identifier);
  auto role = instance->claim(config.self, [handler = config.on_second_start](const SecondStart& start) {
    if (handler) handler(start);
  });
  if (!role) return std::unexpected(role.error());
  if (*role == SingleInstancePort::Role::kHandedOver) return PlatformStart{HandedOver{}};

  // Global hot keys and the XEmbed tray need X11; under Wayland this means XWayland.
  gdk_set_allowed_backends("x11");
  if (g_get_application_name() == nullptr || g_get_prgname() == nullptr) {
    g_set_prgname("quorvik");
    g_set_application_name(config.window.title.c_str());
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return std::unexpected(
        ShellError{fmt::format("cannot open the X11 display {}", display != nullptr ? display : "(DISPLAY is unset)")});
  }
  return PlatformStart{std::make_unique<linux_shell::GtkShell>(std::move(config), std::move(instance))};
}

}  // namespace qv
