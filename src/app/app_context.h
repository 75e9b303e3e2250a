// The fixed description of the program handed to the shell at start: identity,
// the panel window, the page's security policy, the default icon and the
// embedded page. Built once; never changes.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/embedded_files.h"
#include "app/version.h"
#include "shell/shell.h"

namespace qv {

inline constexpr std::string_view kProductName = "Quorvik";
inline constexpr std::string_view kIdentifier = "com.quorvik.app";
inline constexpr std::string_view kPackageName = "quorvik";
inline constexpr std::string_view kAutostartFlag = "--autostart";

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowDefinition window;
  // Directive and its one source. Scripts the shell itself puts into the page
  // run outside the page's policy, so no script hash is added.
  std::vector<std::pair<std::string, std::string>> security_policy;
  RgbaImage default_icon;  // 16 x 16.
  std::span<const EmbeddedAsset> assets;
};

AppContext generate_app_context();

// The "Content-Security-Policy" header value of an HTML document.
std::string content_security_policy(const AppContext& context);

}  // namespace qv
