// The Linux factory: the GTK shell, the X11 clipboard and the Secret Service.
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "platform/linux/clipboard_x11.h"
#include "platform/linux/credential_secret.h"
#include "platform/linux/http_curl.h"
#include "platform/linux/shell_gtk.h"
#include "platform/linux/single_instance.h"
#include "platform/platform.h"

namespace qv {

namespace {

bool has_gpu_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// Without a GPU render node all GL is software. Measured under Xvfb: WebKit's
// DMA-BUF renderer then paints the page about twice as late and doubles the
// web process's memory, and GDK's GL set-up at start (software GL with LLVM)
// costs the tray and the hot key tens of milliseconds and the native process
// some 10 MiB of private memory while nothing of ours draws with it. A user's
// own settings win.
void prefer_software_paths_without_gpu() {
  if (has_gpu_render_node()) return;
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  // The DMA-BUF renderer draws through GDK's GL: a user who asks for it keeps both.
  if (std::string_view(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) != "0") setenv("GDK_GL", "disable", 0);
}

}  // namespace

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

  prefer_software_paths_without_gpu();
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
  // The page is dark, so what GTK draws for it (a select's open list) takes the theme's dark variant.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  return PlatformStart{Platform{std::make_unique<linux_shell::GtkShell>(std::move(config), std::move(instance)),
                                linux_shell::make_x11_clipboard(),
                                std::make_shared<linux_shell::SecretServiceCredentials>()}};
}

std::shared_ptr<ai::HttpPort> make_http(std::optional<std::string> ca_bundle) {
  return std::make_shared<linux_shell::CurlHttp>(std::move(ca_bundle));
}

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace qv
