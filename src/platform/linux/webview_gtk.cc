// The WebKitGTK 4.1 web view of the panel: the embedded page over the
// "quorvik" URI scheme, the page bridge, and the refusal of everything else.
// Built as the loadable module described in webview_module.h.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "platform/linux/bridge_script.h"
#include "platform/linux/glib_ptr.h"
#include "platform/linux/webview_module.h"

namespace qv::linux_shell {

namespace {

constexpr const char* kScheme = "quorvik";
constexpr const char* kHandlerName = "quorvik";
constexpr std::string_view kSettleBody = "window.__QUORVIK__._settle(id, ok !== 0, JSON.parse(value), mark);";
constexpr std::size_t kLargeAnswerBytes = std::size_t{1} << 20;
constexpr std::string_view kDeliverBody =
    "for (const [seq, name, payload] of JSON.parse(events)) window.__QUORVIK__._emit(name, payload, seq);";

bool is_own_page(const char* uri) {
  if (uri == nullptr) return false;
  const std::size_t n = std::strlen(kPageOrigin);
  return std::strncmp(uri, kPageOrigin, n) == 0 && uri[n] == '/';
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
  GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!answer.content_security_policy.empty()) {
    soup_message_headers_append(headers, "Content-Security-Policy", answer.content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // Takes the headers.
  webkit_uri_scheme_request_finish_with_response(request, response.get());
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

class GtkWebPage final : public WebPage {
 public:
  explicit GtkWebPage(WebPageOptions options) : options_(std::move(options)) { build(); }

  ~GtkWebPage() override { release_view(); }

  GtkWidget* widget() override { return GTK_WIDGET(view_.get()); }

  void load() override {
    if (view_ == nullptr) return;
    std::string start = std::string(kPageOrigin) + options_.definition.start_path;
    webkit_web_view_load_uri(view_.get(), start.c_str());
  }

  void widget_destroyed() override { release_view(); }

  // A large answer (a listing of long texts can be megabytes) goes as script text: the script parser takes it in
  // far faster than a string argument makes its way to JSON.parse. Measured at 200 captures of 200 KB a second:
  // about 800 MB peak in the web process as an argument, about 600 MB as script text.
  void settle(std::int64_t id, bool ok, std::string_view value, std::uint64_t mark) override {
    if (view_ == nullptr) return;
    if (value.size() > kLargeAnswerBytes) {
      std::string script = fmt::format("window.__QUORVIK__._settle({}, {}, {}, {});", id, ok, value, mark);
      webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
      return;
    }
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "id", g_variant_new_int64(id));
    // Arguments may be numbers, strings and dictionaries only: no booleans.
    g_variant_builder_add(&args, "{sv}", "ok", g_variant_new_int32(ok ? 1 : 0));
    g_variant_builder_add(&args, "{sv}", "value", string_variant(value));
    g_variant_builder_add(&args, "{sv}", "mark", g_variant_new_double(static_cast<double>(mark)));
    call(kSettleBody, g_variant_builder_end(&args));
  }

  // One call for the lot: one trip to the web process instead of one per event.
  void deliver(std::span<const PageEvent> events) override {
    if (events.empty()) return;
    std::string list = "[";
    for (const PageEvent& event : events) {
      if (list.size() > 1) list += ',';
      fmt::format_to(std::back_inserter(list), "[{},{},{}]", event.seq, event.name, event.payload);
    }
    list += ']';
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "events", string_variant(list));
    call(kDeliverBody, g_variant_builder_end(&args));
  }

 private:
  // Our handlers go before our reference, so no signal reaches a page that is going.
  void release_view() {
    if (view_ == nullptr) return;
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_.get()), this);
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    view_.reset();
  }

  void build() {
    std::string data_dir = options_.cache_dir + "/data";
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-cache-directory", options_.cache_dir.c_str(), "base-data-directory", data_dir.c_str(), nullptr));
    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data.get()));
    // One local page: no need for a large memory cache.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context.get(), kScheme, serve_asset,
                                           const_cast<AssetSource*>(options_.assets), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    g_signal_connect(context.get(), "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                       webkit_download_cancel(download);
                     }),
                     nullptr);

    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    const char* allow[] = {"quorvik://app/*", nullptr};
    const UniqueHandle<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(bridge_script(options_.platform).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
    g_signal_connect(content.get(), "script-message-received::quorvik", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler(content.get(), kHandlerName);

    view_ = sink_object(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                                     "user-content-manager", content.get(), nullptr)));
    WebKitWebView* const view = view_.get();
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    const Rgba& bg = options_.definition.background;
    GdkRGBA background{bg.red / 255.0, bg.green / 255.0, bg.blue / 255.0, bg.alpha / 255.0};
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    // No zoom by Ctrl with the wheel (the window swallows Ctrl with plus, minus and 0).
    g_signal_connect(view, "scroll-event", G_CALLBACK(+[](GtkWidget*, GdkEventScroll* event, gpointer) -> gboolean {
                       return (event->state & GDK_CONTROL_MASK) != 0 ? TRUE : FALSE;
                     }),
                     nullptr);
    gtk_widget_show(GTK_WIDGET(view));
  }

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<GtkWebPage*>(data);
    if (self->view_ == nullptr || self->options_.messages == nullptr) return;
    // The handler exists in every frame the page could reach; answer only our own document.
    if (!is_own_page(webkit_web_view_get_uri(self->view_.get()))) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) {
      // No id can be read from it, so no answer can reach the page: only the log tells.
      return self->options_.messages->on_unreadable_message("the message is not a string");
    }
    GFreePtr<gchar> text(jsc_value_to_string(value));
    self->options_.messages->on_message(text.get());
    // A message may carry the OpenAI key: this copy is ours to wipe. The web
    // engine's own copies (its script value here, the page's in the web
    // process) are out of the program's reach.
    explicit_bzero(text.get(), std::strlen(text.get()));
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWebPage*>(data);
    if (event == WEBKIT_LOAD_STARTED && self->options_.messages != nullptr) self->options_.messages->page_loading();
  }

  // Values go in as arguments of a fixed function body, never as script text:
  // the body is compiled once and the page parses the JSON with JSON.parse,
  // which costs a burst of events far less than compiling each as a script.
  void call(std::string_view body, GVariant* args) {
    // Owned here whether or not the call sinks the floating reference itself.
    GVariantPtr owned(g_variant_ref_sink(args));
    if (view_ != nullptr) {
      webkit_web_view_call_async_javascript_function(view_.get(), body.data(), static_cast<gssize>(body.size()),
                                                     owned.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  }

  // Text from other programs may hold invalid UTF-8, which a GVariant string refuses; the JSON texts here are
  // already valid (made with replacement), so this only guards.
  static GVariant* string_variant(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
      return g_variant_new_take_string(g_strndup(text.data(), text.size()));
    }
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    return g_variant_new_take_string(valid);
  }

  WebPageOptions options_;
  GObjectPtr<WebKitWebView> view_;
};

}  // namespace

}  // namespace qv::linux_shell

extern "C" __attribute__((visibility("default"))) qv::linux_shell::WebPage* qv_create_web_page(
    const qv::linux_shell::WebPageOptions* options) {
  return new qv::linux_shell::GtkWebPage(*options);
}
