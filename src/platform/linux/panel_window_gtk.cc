/*
 * Runs the GTK panel window and the web page in it, from building the hidden window to tearing
 * both down. The page's code comes from a module opened at run time, either in place by load_page
 * or ahead of it on a worker thread by load_page_soon; all GTK work stays on the main thread.
 * Events and answers from the bridge pass through a channel that holds events back while the panel
 * is hidden. The window can die before its PanelWindow does, so the public operations check for
 * that first and return an error.
 */
#include "platform/linux/panel_window_gtk.h"

#include <gdk/gdkx.h>
#include <gmodule.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/system_words.h"
#include "platform/linux/event_loop_glib.h"
#include "platform/linux/glib_ptr.h"

namespace qv::linux_shell {

namespace {

// Window managers compare this time with the user's last action and may refuse focus to a stale or
// missing one. Outside an event, as when a queued callback runs, GTK has no current time, so the X
// server is asked; an unrealised window has nothing to ask through and yields GDK_CURRENT_TIME.
guint32 server_time(GtkWidget* window) {
  guint32 now = gtk_get_current_event_time();
  if (now != GDK_CURRENT_TIME) return now;
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
  return GDK_CURRENT_TIME;
}

// Ctrl with plus, minus or 0: the keys that would zoom the page. Caught on the
// window, which sees key presses before the web view inside it.
gboolean is_zoom_key(const GdkEventKey* event) {
  if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
  switch (event->keyval) {
    case GDK_KEY_plus:
    // On a US keyboard plus is Shift with this key, so Ctrl and the key alone arrives as equal.
    case GDK_KEY_equal:
    case GDK_KEY_minus:
    case GDK_KEY_0:
    case GDK_KEY_KP_Add:
    case GDK_KEY_KP_Subtract:
    case GDK_KEY_KP_0:
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// Events still waiting are dropped here, not sent.
PacedPageChannel::~PacedPageChannel() = default;

void PacedPageChannel::set_shown(bool shown) {
  shown_ = shown;
  if (shown_) flush();
}

void PacedPageChannel::settle(std::int64_t id, bool ok, std::string_view value, std::uint64_t mark) {
  flush();
  page_.settle(id, ok, value, mark);
}

// The size bounds are checked after the whole batch is queued, so a flush can exceed them: 998
// waiting events and a batch of 5 go out as 1003.
void PacedPageChannel::deliver(std::span<const PageEvent> events) {
  if (shown_) {
    flush();
    page_.deliver(events);
    return;
  }
  for (const PageEvent& event : events) {
    waiting_bytes_ += event.name.size() + event.payload.size();
    waiting_.push_back(event);
  }
  if (waiting_.size() >= kMaxWaitingEvents || waiting_bytes_ >= kMaxWaitingBytes) return flush();
  // A running timer is not restarted, so the oldest waiting event sets the deadline: events at 0
  // ms and 900 ms both leave at about 1000 ms.
  if (timer_) return;
  timer_.reset(g_timeout_add(static_cast<guint>(kHiddenInterval.count()), [](gpointer data) -> gboolean {
    auto* self = static_cast<PacedPageChannel*>(data);
    (void)self->timer_.release();  // ended by the G_SOURCE_REMOVE below
    // timer_ had to let go of the source first, because flush resets timer_ and would otherwise
    // remove the source that is now running.
    self->flush();
    return G_SOURCE_REMOVE;
  }, this));
}

void PacedPageChannel::flush() {
  timer_.reset();
  if (waiting_.empty()) return;
  // The count and the queue are emptied before the page gets the events, so anything delivered
  // during that call starts a new queue and nothing is sent twice.
  waiting_bytes_ = 0;
  page_.deliver(std::exchange(waiting_, {}));
}

void destroy_toplevel(GtkWidget* window) { gtk_widget_destroy(window); }

std::string web_view_module_path() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    std::filesystem::path beside = exe.parent_path() / kWebViewModuleName;
    if (std::filesystem::exists(beside, error)) return beside.string();
  }
  return QV_WEBVIEW_MODULE;
}

struct PanelWindow::Signals {
  // TRUE keeps the window open. FALSE lets GTK go on to destroy it, which leads to on_destroy;
  // that is also what happens when there is no event handler.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<PanelWindow*>(data);
    if (!self->options_.on_event) return FALSE;
    WindowEvent event(WindowEvent::Kind::kCloseRequested);
    self->options_.on_event(*self, event);
    return event.close_prevented() ? TRUE : FALSE;
  }

  // Runs when the window goes while this object lives on. An empty window_ makes alive() false and
  // web_view() null, while page_ and channel_ stay until the destructor.
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<PanelWindow*>(data);
    (void)self->window_.release();  // the toolkit has destroyed it
    if (self->options_.bridge != nullptr) self->options_.bridge->attach(nullptr);
    if (self->page_ != nullptr) self->page_->widget_destroyed();
  }

  // Serves both focus signals and tells them apart by focus->in; FALSE lets GTK do its own focus
  // handling afterwards.
  static gboolean on_focus(GtkWidget*, GdkEventFocus* focus, gpointer data) {
    auto* self = static_cast<PanelWindow*>(data);
    if (self->options_.on_event) {
      WindowEvent event(focus->in ? WindowEvent::Kind::kFocused : WindowEvent::Kind::kUnfocused);
      self->options_.on_event(*self, event);
    }
    return FALSE;
  }

  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer) { return is_zoom_key(event); }
};

std::unique_ptr<PanelWindow> PanelWindow::create(Options options) {
  std::unique_ptr<PanelWindow> window(new PanelWindow(std::move(options)));
  window->build_window();
  return window;
}

void PanelWindow::build_window() {
  const WindowDefinition& def = options_.definition;
  window_.reset(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(GTK_WINDOW(window_.get()), def.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_.get()), def.width, def.height);
  const GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  // CSS wants alpha from 0 to 1, so 51 becomes 0.2. fmt ignores the locale here, which keeps the
  // decimal point a point.
  std::string rule = fmt::format("window {{ background-color: rgba({},{},{},{}); }}", def.background.red,
                                 def.background.green, def.background.blue, def.background.alpha / 255.0);
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_.get()), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  if (!def.icon.pixels.empty()) {
    // The bytes are wrapped, not copied, so the definition's pixels must outlive the icon. Rows
    // are tightly packed RGBA: 32 pixels wide means 128 bytes a row.
    const GBytesPtr pixels(g_bytes_new_static(def.icon.pixels.data(), def.icon.pixels.size()));
    const GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                               static_cast<int>(def.icon.width),
                                                               static_cast<int>(def.icon.height),
                                                               static_cast<int>(def.icon.width * 4)));
    gtk_window_set_icon(GTK_WINDOW(window_.get()), icon.get());
  }
  // These handlers hold a bare `this`, which the destructor disconnects by that same pointer; the
  // key handler needs no object and gets none.
  g_signal_connect(window_.get(), "delete-event", G_CALLBACK(Signals::on_delete), this);
  g_signal_connect(window_.get(), "destroy", G_CALLBACK(Signals::on_destroy), this);
  g_signal_connect(window_.get(), "focus-in-event", G_CALLBACK(Signals::on_focus), this);
  g_signal_connect(window_.get(), "focus-out-event", G_CALLBACK(Signals::on_focus), this);
  g_signal_connect(window_.get(), "key-press-event", G_CALLBACK(Signals::on_key), nullptr);
}

// Safe to repeat: once page_ is set it returns success at once. A failure before that leaves page_
// null, so the next show tries again.
ShellResult<void> PanelWindow::load_page() {
  if (auto alive = require_alive(); !alive) return alive;
  if (page_ != nullptr) return {};
  // Without a folder of its own WebKit would fall back to a shared one.
  if (options_.cache_dir.empty()) return std::unexpected(ShellError{options_.cache_dir_error});
  const std::string path = web_view_module_path();
  // Kept loaded for the life of the process.
  GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
  if (module == nullptr) {
    return std::unexpected(ShellError{fmt::format("cannot load the web view from {}: {}", path, g_module_error())});
  }
  gpointer symbol = nullptr;
  if (!g_module_symbol(module, kCreateWebPageSymbol, &symbol) || symbol == nullptr) {
    return std::unexpected(ShellError{fmt::format("{} has no web view in it", path)});
  }
  // page_ runs code from this module, so it must never be unloaded.
  g_module_make_resident(module);
  // A local passed by pointer: the module may use it only during the call.
  WebPageOptions options{options_.definition, options_.assets, options_.bridge, options_.cache_dir,
                         std::string(system_words().system)};
  page_.reset(reinterpret_cast<CreateWebPageFn>(symbol)(&options));
  gtk_container_add(GTK_CONTAINER(window_.get()), page_->widget());
  channel_ = std::make_unique<PacedPageChannel>(*page_);
  // Shown before the page was in: the keyboard goes to the page, as on any show.
  if (gtk_widget_get_visible(window_.get())) {
    gtk_widget_grab_focus(page_->widget());
    // A new channel starts as hidden and would hold events back under a visible panel.
    channel_->set_shown(true);
  }
  // Attached before loading starts, so the bridge already has its way to the page when the page's
  // scripts first run.
  if (options_.bridge != nullptr) options_.bridge->attach(channel_.get());
  page_->load();
  return {};
}

void PanelWindow::load_page_soon() {
  if (page_ != nullptr || module_loading_ || window_ == nullptr || options_.cache_dir.empty()) return;
  module_loading_ = true;
  // Opening the module maps and relocates WebKit and the libraries it pulls in,
  // which takes longer than the rest of the start; the load_page that follows
  // on the main thread finds it open.
  std::promise<void> opened;
  module_open_ = opened.get_future().share();
  // The worker gets its own path and a weak pointer, never `this`, so it touches no member of the
  // window.
  module_loader_ = std::jthread([path = web_view_module_path(), self = std::weak_ptr<PanelWindow*>(self_),
                                 opened = std::move(opened)]() mutable {
    GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
    if (module != nullptr) g_module_make_resident(module);
    // Set even when opening failed, so a waiting show cannot hang. It must not wait for the
    // callback queued below, which needs the main thread that show is blocking.
    opened.set_value();
    // If a show has loaded the page meanwhile, load_page finds page_ set and does nothing; if the
    // window object is gone, the lock fails.
    queue_on_main_context([self] {
      auto window = self.lock();
      if (window == nullptr) return;
      (*window)->module_loading_ = false;
      (void)(*window)->load_page();
    });
  });
}

// The order matters: the signals are cut first so that destroying the window does not call
// on_destroy, and the channel goes before the page it refers to. The members' own destruction then
// joins the loader thread, which can wait for the module to finish opening.
PanelWindow::~PanelWindow() {
  if (options_.bridge != nullptr) options_.bridge->attach(nullptr);
  if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_.get(), this);
  window_.reset();
  channel_.reset();
  page_.reset();
}

ShellResult<void> PanelWindow::require_alive() const {
  if (window_ == nullptr) return std::unexpected(ShellError{fmt::format("window `{}` was destroyed", label())});
  return {};
}

ShellResult<bool> PanelWindow::is_visible() {
  if (auto alive = require_alive(); !alive) return std::unexpected(alive.error());
  return gtk_widget_get_visible(window_.get()) != FALSE;
}

// A window not yet realised, or hidden, counts as not minimised, whatever state GDK still holds
// for it.
ShellResult<bool> PanelWindow::is_minimized() {
  if (auto alive = require_alive(); !alive) return std::unexpected(alive.error());
  GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
  if (gdk_window == nullptr || !gtk_widget_get_visible(window_.get())) return false;
  return (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

ShellResult<void> PanelWindow::unminimize() {
  if (auto alive = require_alive(); !alive) return alive;
  gtk_window_deiconify(GTK_WINDOW(window_.get()));
  return {};
}

// When the page cannot be loaded the error is returned and the window stays hidden. A first show
// has no placement, so the window manager chooses the place.
ShellResult<void> PanelWindow::show() {
  if (auto alive = require_alive(); !alive) return alive;
  // A show while the module is still loading waits for it (the rest of set-up
  // would wait for the loader anyway): the page then starts now, not after set-up.
  if (module_loading_) module_open_.wait();
  if (auto loaded = load_page(); !loaded) return loaded;
  // GTK forgets a hidden window's place, and the window manager would place it
  // afresh: ask for the place and size the user left it at instead.
  if (placement_ && !gtk_widget_get_visible(window_.get())) {
    gtk_window_move(GTK_WINDOW(window_.get()), placement_->x, placement_->y);
    gtk_window_resize(GTK_WINDOW(window_.get()), placement_->width, placement_->height);
  }
  gtk_widget_show(window_.get());
  // Sends the events that gathered while the panel was hidden.
  if (channel_ != nullptr) channel_->set_shown(true);
  return {};
}

ShellResult<void> PanelWindow::set_focus() {
  if (auto alive = require_alive(); !alive) return alive;
  gtk_window_present_with_time(GTK_WINDOW(window_.get()), server_time(window_.get()));
  // The keyboard goes to the page, not to the window around it: typing right
  // after the hot key lands in the page's focused field.
  if (GtkWidget* view = web_view(); view != nullptr) gtk_widget_grab_focus(view);
  return {};
}

ShellResult<void> PanelWindow::hide() {
  if (auto alive = require_alive(); !alive) return alive;
  // The place must be read before hiding. A second hide skips this and so keeps the placement
  // saved by the first.
  if (gtk_widget_get_visible(window_.get())) {
    Placement at;
    gtk_window_get_position(GTK_WINDOW(window_.get()), &at.x, &at.y);
    gtk_window_get_size(GTK_WINDOW(window_.get()), &at.width, &at.height);
    placement_ = at;
  }
  gtk_widget_hide(window_.get());
  if (channel_ != nullptr) channel_->set_shown(false);
  return {};
}

}  // namespace qv::linux_shell
