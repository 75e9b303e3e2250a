#include "platform/linux/webview_gtk.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

#include <fmt/format.h>

#include "platform/linux/bridge_script.h"

namespace qv::linux_shell {

namespace {

constexpr const char* kScheme = "quorvik";
constexpr const char* kHandlerName = "quorvik";

bool is_own_page(const char* uri) {
  if (uri == nullptr) return false;
  const std::size_t n = std::strlen(kPageOrigin);
  return std::strncmp(uri, kPageOrigin, n) == 0 && uri[n] == '/';
}

guint32 server_time(GtkWidget* window) {
  guint32 now = gtk_get_current_event_time();
  if (now != GDK_CURRENT_TIME) return now;
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
  return GDK_CURRENT_TIME;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const AssetSource*>(data);
  AssetResponse answer;
  if (!is_own_page(webkit_uri_scheme_request_get_uri(request))) {
    answer = {404, "text/plain", "not found", {}};
  } else {
    answer = assets->answer(webkit_uri_scheme_request_get_path(request));
  }
  const gsize size = answer.body.size();
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); },
                                             body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!answer.content_security_policy.empty()) {
    soup_message_headers_append(headers, "Content-Security-Policy", answer.content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // Takes the headers.
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Only our own page, in this window: no other origin, no new windows, no downloads.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      if (is_own_page(webkit_uri_request_get_uri(request))) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

gboolean is_zoom_key(const GdkEventKey* event) {
  if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
  switch (event->keyval) {
    case GDK_KEY_plus:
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

struct PanelWindow::Signals {
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<PanelWindow*>(data);
    if (!self->options_.on_event) return FALSE;
    WindowEvent event(WindowEvent::Kind::kCloseRequested);
    self->options_.on_event(*self, event);
    return event.close_prevented() ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<PanelWindow*>(data);
    self->window_ = nullptr;
    self->view_ = nullptr;
    if (self->options_.bridge != nullptr) self->options_.bridge->attach(nullptr);
  }

  static gboolean on_focus(GtkWidget*, GdkEventFocus* focus, gpointer data) {
    auto* self = static_cast<PanelWindow*>(data);
    if (self->options_.on_event) {
      WindowEvent event(focus->in ? WindowEvent::Kind::kFocused : WindowEvent::Kind::kUnfocused);
      self->options_.on_event(*self, event);
    }
    return FALSE;
  }

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<PanelWindow*>(data);
    if (self->view_ == nullptr || self->options_.bridge == nullptr) return;
    // The handler exists in every frame the page could reach; answer only our own document.
    if (!is_own_page(webkit_web_view_get_uri(self->view_))) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    self->options_.bridge->on_message(text);
    g_free(text);
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<PanelWindow*>(data);
    if (event == WEBKIT_LOAD_STARTED && self->options_.bridge != nullptr) self->options_.bridge->page_loading();
  }

  static void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer) { return is_zoom_key(event); }

  static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
    return (event->state & GDK_CONTROL_MASK) != 0 ? TRUE : FALSE;
  }
};

std::unique_ptr<PanelWindow> PanelWindow::create(Options options) {
  std::unique_ptr<PanelWindow> window(new PanelWindow(std::move(options)));
  window->build();
  return window;
}

void PanelWindow::build() {
  const WindowDefinition& def = options_.definition;

  std::string data_dir = options_.cache_dir + "/data";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-cache-directory", options_.cache_dir.c_str(), "base-data-directory", data_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // One page, one web process; the default cache model keeps memory in check.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, kScheme, serve_asset, const_cast<AssetSource*>(options_.assets),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  g_signal_connect(context, "download-started", G_CALLBACK(Signals::on_download), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* allow[] = {"quorvik://app/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-received::quorvik", G_CALLBACK(Signals::on_message), this);
  webkit_user_content_manager_register_script_message_handler(content, kHandlerName);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       nullptr));
  g_object_unref(context);
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  GdkRGBA background{def.background.red / 255.0, def.background.green / 255.0, def.background.blue / 255.0,
                     def.background.alpha / 255.0};
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::on_load_changed), this);
  g_signal_connect(view_, "scroll-event", G_CALLBACK(Signals::on_scroll), nullptr);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), def.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), def.width, def.height);
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = fmt::format("window {{ background-color: rgba({},{},{},{}); }}", def.background.red,
                                 def.background.green, def.background.blue, def.background.alpha / 255.0);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  if (!def.icon.pixels.empty()) {
    GBytes* pixels = g_bytes_new_static(def.icon.pixels.data(), def.icon.pixels.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(def.icon.width),
                                                static_cast<int>(def.icon.height),
                                                static_cast<int>(def.icon.width * 4));
    g_bytes_unref(pixels);
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));  // The window itself stays hidden until set-up decides.
  g_signal_connect(window_, "delete-event", G_CALLBACK(Signals::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(Signals::on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(Signals::on_focus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(Signals::on_focus), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(Signals::on_key), nullptr);

  if (options_.bridge != nullptr) options_.bridge->attach(this);
  std::string start = std::string(kPageOrigin) + def.start_path;
  webkit_web_view_load_uri(view_, start.c_str());
}

PanelWindow::~PanelWindow() {
  if (options_.bridge != nullptr) options_.bridge->attach(nullptr);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    g_signal_handlers_disconnect_by_data(content, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
  }
}

ShellResult<void> PanelWindow::require_alive() const {
  if (window_ == nullptr) return std::unexpected(ShellError{fmt::format("window `{}` was destroyed", label())});
  return {};
}

ShellResult<bool> PanelWindow::is_visible() {
  if (auto alive = require_alive(); !alive) return std::unexpected(alive.error());
  return gtk_widget_get_visible(window_) != FALSE;
}

ShellResult<bool> PanelWindow::is_minimized() {
  if (auto alive = require_alive(); !alive) return std::unexpected(alive.error());
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (gdk_window == nullptr || !gtk_widget_get_visible(window_)) return false;
  return (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

ShellResult<void> PanelWindow::unminimize() {
  if (auto alive = require_alive(); !alive) return alive;
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

ShellResult<void> PanelWindow::show() {
  if (auto alive = require_alive(); !alive) return alive;
  gtk_widget_show(window_);
  return {};
}

ShellResult<void> PanelWindow::set_focus() {
  if (auto alive = require_alive(); !alive) return alive;
  gtk_window_present_with_time(GTK_WINDOW(window_), server_time(window_));
  return {};
}

ShellResult<void> PanelWindow::hide() {
  if (auto alive = require_alive(); !alive) return alive;
  gtk_widget_hide(window_);
  return {};
}

void PanelWindow::run_script(const std::string& script) {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void PanelWindow::settle(std::int64_t id, bool ok, std::string_view value) {
  run_script(fmt::format("window.__QUORVIK__._settle({}, {}, {});", id, ok, value));
}

void PanelWindow::deliver(std::string_view event, std::string_view payload) {
  run_script(fmt::format("window.__QUORVIK__._emit({}, {});", event, payload));
}

}  // namespace qv::linux_shell
