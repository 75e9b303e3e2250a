// The web view lives in a module of its own (libquorvik_webview.so) that the
// shell loads once set-up is done: WebKit and the libraries it pulls in take
// longer to load than the rest of the program takes to start, and the tray and
// the hot key should not wait for them.
#pragma once

#include <string>

#include "shell/page_port.h"
#include "shell/shell.h"

typedef struct _GtkWidget GtkWidget;

namespace qv::linux_shell {

// Everything loaded in the web view lives under this origin.
inline constexpr const char* kPageOrigin = "quorvik://app";

struct WebPageOptions {
  WindowDefinition definition;
  const AssetSource* assets = nullptr;
  PageMessages* messages = nullptr;
  std::string cache_dir;  // The web view's caches and data.
  std::string platform;   // What the page is told it runs on: "linux".
};

// The web view showing the embedded page; a PageChannel into it.
class WebPage : public PageChannel {
 public:
  ~WebPage() override = default;
  // The widget to put into the window; owned by the page until added.
  virtual GtkWidget* widget() = 0;
  // Starts loading the start page.
  virtual void load() = 0;
  // The widget went away with its window; later calls do nothing.
  virtual void widget_destroyed() = 0;
};

// The module's one entry point.
using CreateWebPageFn = WebPage* (*)(const WebPageOptions* options);
inline constexpr const char* kCreateWebPageSymbol = "qv_create_web_page";
inline constexpr const char* kWebViewModuleName = "libquorvik_webview.so";

}  // namespace qv::linux_shell
