// File: base/system_words.h
//
// How the program's texts name the system facilities that do the work (the
// clipboard, the store that keeps the OpenAI key), and the system's name the
// page is told, so that its own texts name the same facilities. Each system's
// build picks its words in a file of its own (system_words_linux.cc,
// system_words_win.cc): a text that names a facility is written once, with a
// field for it, and reads right on every system.
//
// Example:
//   fmt::format("cannot open {}: {}", system_words().clipboard, cause);
//   // Linux: "cannot open the X11 clipboard: ...", Windows: "cannot open the Windows clipboard: ..."
#pragma once

#include <array>
#include <string_view>

namespace qv {

struct SystemWords {
  std::string_view system;     // what the page is told: "linux", "windows"
  std::string_view clipboard;  // "the X11 clipboard"
  std::string_view key_store;  // "the desktop's keyring (Secret Service)"
};

inline constexpr SystemWords kLinuxWords{"linux", "the X11 clipboard", "the desktop's keyring (Secret Service)"};
inline constexpr SystemWords kWindowsWords{"windows", "the Windows clipboard", "Windows Credential Manager"};

// Every system the program is built for: the page's contract names them all,
// whichever build writes it.
inline constexpr std::array<SystemWords, 2> kEverySystem{kLinuxWords, kWindowsWords};

// The words of the system this build is for.
const SystemWords& system_words();

}  // namespace qv
