#include "app/setup.h"

#include <cstdio>
#include <system_error>

#include "app/app_context.h"
#include "app/data_dir.h"
#include "base/owner_only.h"
#include "base/path_text.h"
#include "clipboard/clipboard_error.h"
#include "shell/hot_key.h"
#include "shell/panel_window.h"
#include "shell/tray.h"

namespace qv {

bool launched_at_login(std::span<const std::string> args) {
  for (const std::string& arg : args) {
    if (arg == kAutostartFlag) return true;
  }
  return false;
}

void LogNotices::window_failed(const WindowError& error) { log_(AppNotice::window_failed(error.message())); }

void LogNotices::shortcut_not_registered(std::string_view shortcut, std::string_view error) {
  log_(AppNotice::shortcut_not_registered(shortcut, error));
}

std::expected<void, std::string> setup(SetupServices& s) {
  s.init_log_folder();

  if (auto tray = create_tray(s.app); !tray) return std::unexpected(tray.error().message());

  register_hot_key(s.app);

  WindowResult visibility = launched_at_login(s.args) ? hide_panel_window(s.app.windows)
                                                      : show_panel_window(s.app.windows);
  if (!visibility) s.log(AppNotice::window_failed(visibility.error().message()));

  // Re-registering keeps the entry pointing at this executable after a move or update.
  auto registered = s.launch_at_login.enabled();
  if (!registered) {
    s.log(AppNotice::autostart_refresh_failed(registered.error()));
  } else if (*registered) {
    if (auto refreshed = s.launch_at_login.enable(); !refreshed) {
      s.log(AppNotice::autostart_refresh_failed(refreshed.error()));
    }
  }

  auto folder = s.data_folder();
  if (!folder) return std::unexpected(StorageError::resolve_data_dir({folder.error(), {}}).message());
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return std::unexpected(StorageError::create_dir(path_text(*folder), {io_error_display(error), {}}).message());
  // The history may hold passwords: nobody but the owner may list or read the
  // folder. Best effort, as a file system without modes works the same.
  make_owner_only(*folder, error);
  const std::filesystem::path database = *folder / kDatabaseFileName;
  auto storage = s.open_database(database);
  if (!storage) return std::unexpected(storage.error().message());

  const std::string shown_path = path_text(database);
  s.log(AppNotice::started(shown_path));
  // A damaged page lets the file open and then fails every capture; say it
  // once, where both a user at a terminal and the log reader see it. The
  // file is left as it is for the user to repair or replace.
  if (auto damage = find_damage(**storage)) {
    const AppNotice notice = AppNotice::database_damaged(*damage);
    s.log(notice);
    std::fprintf(stderr, "quorvik: %s\n", notice.message().c_str());
  }

  if (auto background = s.start_background(*storage); !background) return std::unexpected(background.error());
  return {};
}

}  // namespace qv
