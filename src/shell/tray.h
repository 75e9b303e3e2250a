// The tray icon: a left-click release toggles the panel, the menu shows it or
// ends the program.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "shell/shell_app.h"

namespace qv {

// The failure to create the tray icon; it ends the start, so it never reaches the page.
class TrayError {
 public:
  enum class Kind : std::uint8_t { kMissingIcon, kShell };

  static TrayError missing_icon() { return TrayError(Kind::kMissingIcon, {}); }
  // Implicit, so a shell failure passes up through TRY as it is.
  TrayError(ShellError error) : TrayError(Kind::kShell, std::move(error)) {}  // NOLINT

  Kind kind() const { return kind_; }
  // "MissingIcon" or "Shell".
  std::string_view kind_name() const;
  std::string message() const;

 private:
  TrayError(Kind kind, ShellError shell) : kind_(kind), shell_(std::move(shell)) {}

  Kind kind_;
  ShellError shell_;  // kShell only.
};

inline constexpr std::string_view kTrayId = "main";
inline constexpr std::string_view kTrayTooltip = "Quorvik";
inline constexpr std::string_view kShowItem = "show";
inline constexpr std::string_view kQuitItem = "quit";

[[nodiscard]] std::expected<void, TrayError> create_tray(ShellApp& app);
void handle_tray_menu(ShellApp& app, const TrayMenuEvent& event);
void handle_tray_icon(ShellApp& app, const TrayIconEvent& event);

}  // namespace qv
