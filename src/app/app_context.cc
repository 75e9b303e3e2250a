#include "app/app_context.h"

namespace qv {

AppContext generate_app_context() {
  AppContext context;
  context.product_name = kProductName;
  context.version = kVersion;
  context.identifier = kIdentifier;

  WindowDefinition& window = context.window;
  window.label = "main";
  window.title = kProductName;
  window.width = 800;
  window.height = 600;
  window.background = {10, 10, 10, 255};  // The page's own background, so nothing else flashes first.
  window.start_path = "/index.html";

  std::span<const std::uint8_t> icon = embedded_icon_16();
  context.default_icon = {16, 16, icon};
  window.icon = context.default_icon;

  // The bridge travels over the web view's message handler, not over a
  // network request, so the page needs no connect source at all.
  context.security_policy = {
      {"default-src", "'self'"},   {"base-uri", "'none'"},   {"connect-src", "'none'"},
      {"font-src", "'self'"},      {"form-action", "'none'"}, {"frame-ancestors", "'none'"},
      {"frame-src", "'none'"},     {"img-src", "'self'"},    {"manifest-src", "'none'"},
      {"media-src", "'none'"},     {"object-src", "'none'"}, {"script-src", "'self'"},
      {"style-src", "'self'"},     {"worker-src", "'none'"},
  };
  context.assets = embedded_page_assets();
  return context;
}

std::string content_security_policy(const AppContext& context) {
  std::string policy;
  for (const auto& [directive, source] : context.security_policy) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
    policy += ' ';
    policy += source;
  }
  return policy;
}

}  // namespace qv
