// The panel window on GTK 3 with a WebKitGTK 4.1 web view that shows the
// embedded page over the "quorvik" URI scheme and carries the page bridge.
#pragma once

#include <memory>
#include <string>

#include "platform/page_bridge.h"
#include "platform/ports/page_port.h"
#include "platform/ports/shell.h"
#include "platform/ports/window_port.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace qv::linux_shell {

// Everything loaded in the web view lives under this origin.
inline constexpr const char* kPageOrigin = "quorvik://app";

class PanelWindow final : public WindowPort, public PageChannel {
 public:
  struct Options {
    WindowDefinition definition;
    const AssetSource* assets = nullptr;
    PageBridge* bridge = nullptr;
    WindowEventHandler on_event;
    std::string cache_dir;  // The web view's caches and data.
  };

  // Creates the window hidden and starts loading the page.
  static std::unique_ptr<PanelWindow> create(Options options);
  ~PanelWindow() override;
  PanelWindow(const PanelWindow&) = delete;
  PanelWindow& operator=(const PanelWindow&) = delete;

  // False once the toolkit has destroyed the window.
  bool alive() const { return window_ != nullptr; }
  GtkWidget* widget() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

  // WindowPort overrides:
  std::string_view label() const override { return options_.definition.label; }
  ShellResult<bool> is_visible() override;
  ShellResult<bool> is_minimized() override;
  ShellResult<void> unminimize() override;
  ShellResult<void> show() override;
  ShellResult<void> set_focus() override;
  ShellResult<void> hide() override;

  // PageChannel overrides:
  void settle(std::int64_t id, bool ok, std::string_view value) override;
  void deliver(std::string_view event, std::string_view payload) override;

  // Signal trampolines reach these.
  struct Signals;

 private:
  explicit PanelWindow(Options options) : options_(std::move(options)) {}
  void build();
  ShellResult<void> require_alive() const;
  void run_script(const std::string& script);

  Options options_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace qv::linux_shell
