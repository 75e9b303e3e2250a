// File: platform/platform.h
//
// The one door from the program to the operating system: each OS defines
// make_platform() in src/platform/<os>/make_platform.cc, and the build compiles
// exactly one of them, so start-up names no OS.
//
// Example:
//   auto started = make_platform(std::move(config));
//   if (!started) return fail(started.error().message);
//   if (std::holds_alternative<HandedOver>(*started)) return 0;
#pragma once

#include <expected>
#include <memory>
#include <variant>

#include "shell/shell.h"

namespace qv {

// The running instance took over this start; the process should exit 0.
struct HandedOver {};

using PlatformStart = std::variant<std::unique_ptr<Shell>, HandedOver>;

// Claims the single instance first (a second start ends here, before anything
// else is touched), then brings up the desktop connection.
[[nodiscard]] std::expected<PlatformStart, ShellError> make_platform(ShellConfig config);

}  // namespace qv
