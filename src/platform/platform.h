// File: platform/platform.h
//
// The one door from the program to the operating system: each OS defines
// make_platform() in src/platform/<os>/make_platform.cc, and the build compiles
// exactly one of them, so start-up names no OS. The same goes for the user's
// folders.
//
// Example:
//   auto started = make_platform(std::move(config));
//   if (!started) return fail(started.error().message);
//   if (std::holds_alternative<HandedOver>(*started)) return 0;
//   Platform platform = std::get<Platform>(std::move(*started));
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ai/credential_port.h"
#include "ai/http_port.h"
#include "clipboard/clipboard_port.h"
#include "shell/shell.h"

namespace qv {

// Every adapter the program uses, built together.
struct Platform {
  std::unique_ptr<Shell> shell;
  // The system clipboard; it connects on first use, on the thread that uses it.
  std::shared_ptr<ClipboardPort> clipboard;
  // The system credential store, where the OpenAI key is kept; it connects on
  // first use.
  std::shared_ptr<ai::CredentialPort> credentials;
};

// The running instance took over this start; the process should exit 0.
// `unreached` says why it could not be told, when it could not (the start
// still ends: two instances never run side by side).
struct HandedOver {
  std::optional<ShellError> unreached;
};

using PlatformStart = std::variant<Platform, HandedOver>;

// Claims the single instance first (a second start ends here, before anything
// else is touched), then brings up the desktop connection and the clipboard.
[[nodiscard]] std::expected<PlatformStart, ShellError> make_platform(ShellConfig config);

// The system's HTTPS client for the OpenAI API. `ca_bundle`, a PEM file that
// tests give, is trusted instead of the system's authorities where the client
// can take one (libcurl); Windows always checks against the system's store.
[[nodiscard]] std::shared_ptr<ai::HttpPort> make_http(std::optional<std::string> ca_bundle);

// The program's command line as UTF-8, the program path first. On Windows it is
// read from the system in UTF-16 (`argv` there is in the ANSI code page); text
// that is not valid becomes U+FFFD.
[[nodiscard]] std::vector<std::string> program_arguments(int argc, char** argv);

// The user's roaming application-data folder (on Linux $XDG_DATA_HOME, else
// ~/.local/share), or why it cannot be found ("unknown path").
[[nodiscard]] std::expected<std::filesystem::path, std::string> roaming_data_folder();

}  // namespace qv
