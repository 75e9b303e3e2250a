// The panel window on GTK 3. The window itself is made at once, hidden; the
// web view inside it comes from the web view module, loaded as the shell
// starts, and stays with its page, shown or hidden, until the window goes.
#pragma once

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/glib_ptr.h"
#include "platform/linux/webview_module.h"
#include "platform/page_bridge.h"
#include "shell/shell.h"
#include "shell/window_port.h"

typedef struct _GtkWidget GtkWidget;

namespace qv::linux_shell {

// Between the bridge and the page. While the panel is shown, everything goes
// straight through. While it is hidden, events wait here and reach the page
// together at most once an interval (sooner past a bound): the hidden page
// folds them into its list and draws nothing, so it only needs them in time
// for the next show, and a trickle of captures then costs it one script run
// a second, not one each. Showing the panel and every answer send what
// waits first, so nothing overtakes an event.
class PacedPageChannel final : public PageChannel {
 public:
  static constexpr std::chrono::milliseconds kHiddenInterval{1000};
  static constexpr std::size_t kMaxWaitingEvents = 1000;
  static constexpr std::size_t kMaxWaitingBytes = std::size_t{4} << 20;

  explicit PacedPageChannel(PageChannel& page) : page_(page) {}
  ~PacedPageChannel() override;
  PacedPageChannel(const PacedPageChannel&) = delete;
  PacedPageChannel& operator=(const PacedPageChannel&) = delete;

  void set_shown(bool shown);
  void settle(std::int64_t id, bool ok, std::string_view value, std::uint64_t mark) override;
  void deliver(std::span<const PageEvent> events) override;

 private:
  void flush();

  PageChannel& page_;
  bool shown_ = false;
  std::vector<PageEvent> waiting_;
  std::size_t waiting_bytes_ = 0;
  SourceId timer_;
};

// GTK keeps a top-level window's reference itself: only destroying the window ends it.
void destroy_toplevel(GtkWidget* window);
using ToplevelPtr = UniqueHandle<GtkWidget, destroy_toplevel>;

class PanelWindow final : public WindowPort {
 public:
  struct Options {
    WindowDefinition definition;
    const AssetSource* assets = nullptr;
    PageBridge* bridge = nullptr;
    WindowEventHandler on_event;
    std::string cache_dir;
    std::string cache_dir_error;  // Why there is no cache_dir; the page is then not loaded.
  };

  static std::unique_ptr<PanelWindow> create(Options options);
  ~PanelWindow() override;
  PanelWindow(const PanelWindow&) = delete;
  PanelWindow& operator=(const PanelWindow&) = delete;

  // Loads the web view module, puts the web view into the window and starts
  // loading the page; once. Fails when the module cannot be loaded or the web
  // view has no cache folder.
  [[nodiscard]] ShellResult<void> load_page();
  // The same without blocking: WebKit's libraries load on a worker thread
  // while the main loop goes on (set-up, the tray, the hot key), and the page
  // starts loading on the main thread once they are in. A failure shows at the
  // next show, which tries load_page itself.
  void load_page_soon();

  // False once the toolkit has destroyed the window.
  bool alive() const { return window_ != nullptr; }
  GtkWidget* widget() const { return window_.get(); }
  // The web view, once load_page has run.
  GtkWidget* web_view() const { return page_ != nullptr && window_ != nullptr ? page_->widget() : nullptr; }

  // WindowPort overrides:
  std::string_view label() const override { return options_.definition.label; }
  [[nodiscard]] ShellResult<bool> is_visible() override;
  [[nodiscard]] ShellResult<bool> is_minimized() override;
  [[nodiscard]] ShellResult<void> unminimize() override;
  [[nodiscard]] ShellResult<void> show() override;
  [[nodiscard]] ShellResult<void> set_focus() override;
  [[nodiscard]] ShellResult<void> hide() override;

  struct Signals;

 private:
  explicit PanelWindow(Options options) : options_(std::move(options)) {}
  void build_window();
  [[nodiscard]] ShellResult<void> require_alive() const;

  // Where the window was when last hidden, in root coordinates.
  struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
  };

  Options options_;
  ToplevelPtr window_;  // Released unused when the toolkit destroys the window itself.
  std::optional<Placement> placement_;
  std::unique_ptr<WebPage> page_;
  std::unique_ptr<PacedPageChannel> channel_;  // Into page_; goes first.
  bool module_loading_ = false;
  // Ready once the loading thread has opened the module (or failed to).
  std::shared_future<void> module_open_;
  // Tells the module's loading thread, through the main loop, whether this window still exists.
  std::shared_ptr<PanelWindow*> self_ = std::make_shared<PanelWindow*>(this);
  // Opens the module. Joined when the window goes, so the program never ends
  // (nor unloads what the thread uses) while WebKit is half open.
  std::jthread module_loader_;
};

// Where the web view module is: beside the executable, else where the build put it.
std::string web_view_module_path();

}  // namespace qv::linux_shell
