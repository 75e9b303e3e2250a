// The GTK + WebKitGTK shell against a real X server: the panel window, the
// page served over the custom scheme, and the page bridge.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app_context.h"
#include "log/log.h"
#include "platform/gtk_test_support.h"
#include "platform/linux/shell_gtk.h"
#include "platform/mini_window_manager.h"
#include "platform/platform.h"
#include "support/temp_folder.h"

// Xlib's macros (None, Bool, ...) clash with GoogleTest's names, so it comes last.
#include <gdk/gdkx.h>

namespace qv {
namespace {

using testing_support::spin_until;

// "echo" answers its arguments, "fail" fails with a structured value, "slow"
// answers from another thread.
class TestCommands final : public CommandHandler {
 public:
  std::vector<std::string> seen;
  void handle(std::string_view command, const Json& args, ReplyFn reply) override {
    seen.emplace_back(command);
    if (command == "echo") return reply(args);
    if (command == "slow") {
      std::thread([args, reply = std::move(reply)] { reply(Json{{"late", args}}); }).detach();
      return;
    }
    reply(std::unexpected(Json{{"kind", "window"}, {"message", "finestra `main` non trovata"}}));
  }
};

// Serves a fixed set of documents, with the policy on HTML as the real page does.
class TestAssets final : public AssetSource {
 public:
  std::map<std::string, AssetResponse, std::less<>> files;
  AssetResponse answer(std::string_view path) const override {
    auto it = files.find(path);
    return it == files.end() ? AssetResponse{404, "text/plain", "not found", {}} : it->second;
  }
};

// A small page of the real page's shape: a module script, a sheet and an icon,
// with the program's policy on the document.
TestAssets test_page() {
  TestAssets page;
  const std::string policy = content_security_policy(generate_app_context());
  page.files["/index.html"] = {200, "text/html",
                               "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\" />"
                               "<link rel=\"icon\" type=\"image/png\" href=\"/favicon.png\" /><title>Quorvik</title>"
                               "<script type=\"module\" crossorigin src=\"/assets/index-test.js\"></script>"
                               "<link rel=\"stylesheet\" crossorigin href=\"/assets/index-test.css\"></head>"
                               "<body><div id=\"root\"></div></body></html>",
                               policy};
  page.files["/assets/index-test.js"] = {200, "text/javascript",
                                         "document.getElementById('root').textContent = 'ready';", {}};
  page.files["/assets/index-test.css"] = {200, "text/css", "html,body{background:#0a0a0a}", {}};
  gchar* icon = nullptr;
  gsize size = 0;
  g_file_get_contents(QV_ICON_32, &icon, &size, nullptr);
  page.files["/favicon.png"] = {200, "image/png", std::string(icon != nullptr ? icon : "", size), {}};
  g_free(icon);
  return page;
}

struct ShellFixture {
  AppContext context = generate_app_context();
  TestAssets page = test_page();
  TestCommands commands;
  std::vector<std::string> window_events;
  std::unique_ptr<Shell> shell;
  linux_shell::GtkShell* gtk = nullptr;

  explicit ShellFixture(const AssetSource* assets = nullptr) {
    ShellConfig config;
    config.identifier = testing_support::unique_identifier("shell");
    config.self = {{"quorvik-test"}, "/"};
    config.launch_args = {"--autostart"};
    config.window = context.window;
    config.assets = assets != nullptr ? assets : &page;
    config.commands = &commands;
    config.on_window_event = [this](WindowPort& window, WindowEvent& event) {
      if (event.kind() != WindowEvent::Kind::kCloseRequested) return;
      window_events.emplace_back(window.label());
      event.prevent_close();
      (void)window.hide();
    };
    auto made = make_platform(std::move(config));
    if (!made) throw std::runtime_error(made.error().message);
    shell = std::move(std::get<Platform>(*made).shell);
    gtk = dynamic_cast<linux_shell::GtkShell*>(shell.get());
    if (auto loaded = gtk->load_pages(); !loaded) throw std::runtime_error(loaded.error().message);
  }

  WebKitWebView* view() { return WEBKIT_WEB_VIEW(gtk->panel()->web_view()); }

  bool wait_loaded() {
    return spin_until([&] { return !webkit_web_view_is_loading(view()) && webkit_web_view_get_uri(view()) != nullptr; });
  }

  // Evaluates `expression` in the page and returns its value as text.
  std::string js(const std::string& expression) {
    struct Result {
      bool done = false;
      std::string text;
    } result;
    webkit_web_view_evaluate_javascript(
        view(), expression.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
          auto* r = static_cast<Result*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error);
          if (value != nullptr) {
            gchar* text = jsc_value_to_string(value);
            r->text = text;
            g_free(text);
            g_object_unref(value);
          } else {
            r->text = std::string("error: ") + error->message;
            g_error_free(error);
          }
          r->done = true;
        },
        &result);
    spin_until([&] { return result.done; });
    return result.text;
  }

  // A command's answer reaches the page after every event emitted before it, so
  // once it is back, an event that was going to arrive has arrived.
  void bridge_round_trip() { EXPECT_EQ(settle("window.__QUORVIK__.invoke('echo', {})"), R"({"ok":{}})"); }

  // Starts a promise in the page and waits for its settled JSON form.
  std::string settle(const std::string& promise) {
    js("window.__result = undefined; (" + promise +
       ").then(v => window.__result = JSON.stringify({ok: v}), e => window.__result = JSON.stringify({failed: e}));"
       " 0");
    std::string text;
    spin_until([&] {
      text = js("window.__result === undefined ? '' : window.__result");
      return !text.empty();
    });
    return text;
  }
};

TEST(GtkShellAdapterTest, PanelWindowIsCreatedHiddenAndShowsHidesAndCloses) {
  ShellFixture f;
  WindowPort* panel = f.shell->windows().find_window("main");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(f.shell->windows().find_window("other"), nullptr);
  EXPECT_EQ(panel->is_visible().value(), false);
  EXPECT_EQ(panel->is_minimized().value(), false);

  ASSERT_TRUE(panel->show().has_value());
  ASSERT_TRUE(panel->set_focus().has_value());
  GtkWidget* window = f.gtk->panel()->widget();
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(window); }));
  EXPECT_TRUE(panel->is_visible().value());
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Quorvik");
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window), &width, &height);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);

  // A close request goes to the handler, which keeps the window.
  gtk_window_close(GTK_WINDOW(window));
  ASSERT_TRUE(spin_until([&] { return !f.window_events.empty(); }));
  EXPECT_EQ(f.window_events, std::vector<std::string>{"main"});
  EXPECT_EQ(f.shell->windows().find_window("main"), panel);
  EXPECT_FALSE(panel->is_visible().value());

  ASSERT_TRUE(panel->show().has_value());
  ASSERT_TRUE(panel->hide().has_value());
  ASSERT_TRUE(spin_until([&] { return !gtk_widget_get_mapped(window); }));
  EXPECT_FALSE(panel->is_visible().value());
}

// The toolkit may destroy the window itself (a close nobody prevents): the
// panel then refuses its calls, the shell no longer finds it, and the panel
// going away later leaves the destroyed window alone.
TEST(GtkShellAdapterTest, APanelWindowTheToolkitDestroyedIsRefusedAndLeftAlone) {
  ShellFixture f;
  WindowPort* panel = f.shell->windows().find_window("main");
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(f.wait_loaded());
  gtk_widget_destroy(f.gtk->panel()->widget());
  EXPECT_FALSE(f.gtk->panel()->alive());
  EXPECT_EQ(f.shell->windows().find_window("main"), nullptr);
  auto shown = panel->show();
  ASSERT_FALSE(shown.has_value());
  EXPECT_EQ(shown.error().message, "window `main` was destroyed");
  EXPECT_EQ(f.gtk->panel()->web_view(), nullptr);
}

// The page is dark, so the parts GTK draws for it (a select's open list) take the theme's dark variant.
TEST(GtkShellAdapterTest, AsksForTheDarkVariantOfTheTheme) {
  ShellFixture f;
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  EXPECT_TRUE(dark);
}

TEST(GtkShellAdapterTest, PageComesFromTheScheme) {
  ShellFixture f;
  ASSERT_TRUE(f.wait_loaded());
  EXPECT_STREQ(webkit_web_view_get_uri(f.view()), "quorvik://app/index.html");
  EXPECT_EQ(f.js("document.title"), "Quorvik");
  // The module script ran and the sheet applied under the page's policy, so 'self' covers the scheme.
  ASSERT_TRUE(spin_until([&] { return f.js("document.getElementById('root').textContent") == "ready"; }));
  EXPECT_EQ(f.js("getComputedStyle(document.body).backgroundColor"), "rgb(10, 10, 10)");
  EXPECT_EQ(f.settle("new Promise((ok, no) => { const i = new Image(); i.onload = () => ok(i.width); "
                     "i.onerror = () => no('failed'); i.src = '/favicon.png'; })"),
            R"({"ok":32})");
  EXPECT_EQ(f.settle("import('/assets/missing.js')").substr(0, 10), R"({"failed":)");
}

TEST(GtkShellAdapterTest, PolicyRefusesInlineScriptsFetchesAndOtherOrigins) {
  TestAssets assets;
  AppContext context = generate_app_context();
  assets.files["/index.html"] = {200, "text/html",
                                 "<!doctype html><html><head><title>t</title>"
                                 "<script>document.title = 'inline ran';</script></head><body></body></html>",
                                 content_security_policy(context)};
  assets.files["/data.json"] = {200, "application/json", "{}", {}};
  ShellFixture f(&assets);
  ASSERT_TRUE(f.wait_loaded());
  EXPECT_EQ(f.js("document.title"), "t");
  EXPECT_EQ(f.settle("fetch('/data.json').then(r => r.status)"), R"({"failed":{}})");

  // Seen as a decision is asked for, before the shell's own handler answers it.
  const guint decide = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  int asked = 0;
  const gulong hook = g_signal_add_emission_hook(
      decide, 0,
      [](GSignalInvocationHint*, guint, const GValue*, gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return TRUE;
      },
      &asked, nullptr);
  f.js("location.href = 'https://example.invalid/'; 0");
  EXPECT_EQ(f.js("window.open('quorvik://app/index.html') === null"), "true");
  ASSERT_TRUE(spin_until([&] { return asked >= 1; }));  // the navigation's
  g_signal_remove_emission_hook(decide, hook);
  // A page round trip after the answer: a load it let start would have begun by now.
  EXPECT_EQ(f.js("location.href"), "quorvik://app/index.html");
  EXPECT_STREQ(webkit_web_view_get_uri(f.view()), "quorvik://app/index.html");
  // The bridge is still there after the refused navigation.
  EXPECT_EQ(f.js("typeof window.__QUORVIK__.invoke"), "function");
}

TEST(GtkShellAdapterTest, BridgeRoundTripFailuresAndEvents) {
  ShellFixture f;
  ASSERT_TRUE(f.wait_loaded());
  ASSERT_TRUE(f.shell->windows().find_window("main")->show().has_value());
  EXPECT_EQ(f.settle("window.__QUORVIK__.invoke('echo', {entryId: 7, text: 'é\\u2028'})"),
            "{\"ok\":{\"entryId\":7,\"text\":\"é\u2028\"}}");
  EXPECT_EQ(f.settle("window.__QUORVIK__.invoke('hide_panel', {})"),
            R"({"failed":{"kind":"window","message":"finestra `main` non trovata"}})");
  EXPECT_EQ(f.settle("window.__QUORVIK__.invoke('slow', {n: 1})"), R"({"ok":{"late":{"n":1}}})");
  EXPECT_EQ(f.commands.seen, (std::vector<std::string>{"echo", "hide_panel", "slow"}));

  // Events emitted from other threads reach a listener until it unlistens.
  f.js("window.__events = []; 0");
  EXPECT_EQ(f.settle("window.__QUORVIK__.listen('history://entry-added', e => window.__events.push(e)).then(id => "
                     "(window.__listener = id, typeof id))"),
            R"({"ok":"number"})");
  std::thread watcher([&] { ASSERT_TRUE(f.shell->events().emit("history://entry-added", Json{{"id", 5}}).has_value()); });
  watcher.join();
  ASSERT_TRUE(spin_until([&] { return f.js("window.__events.length") == "1"; }));
  EXPECT_EQ(f.js("JSON.stringify(window.__events[0].payload) + window.__events[0].event"),
            R"({"id":5}history://entry-added)");
  EXPECT_EQ(f.settle("window.__QUORVIK__.unlisten('history://entry-added', window.__listener)"), "{}");
  ASSERT_TRUE(f.shell->events().emit("history://entry-added", Json{{"id", 6}}).has_value());
  f.bridge_round_trip();
  EXPECT_EQ(f.js("window.__events.length"), "1");
}

// A post that is no string has no id to answer: each is logged, as a message
// without a readable id is, and the bridge answers the next request as ever.
TEST(GtkShellAdapterTest, APostThatIsNoStringIsLoggedAndTheBridgeAnswersOn) {
  testing_support::TempFolder logs;
  process_log().init_folder(logs.path());
  ShellFixture f;
  ASSERT_TRUE(f.wait_loaded());
  const auto logged = [&] {
    const std::string text = testing_support::read_file(logs.file(std::string(LogFile::kFileName)));
    const std::string_view line =
        "[ipc] a request from the frontend cannot be answered: the message is not a string\r\n";
    std::size_t count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++count;
    return count;
  };
  std::size_t posts = 0;
  for (const char* value : {"42", "{id: 1, cmd: 'echo', args: {}}", "null"}) {
    SCOPED_TRACE(value);
    f.js(fmt::format("window.webkit.messageHandlers.quorvik.postMessage({}); 0", value));
    // Answered after the post was taken: the log holds its line by now.
    f.bridge_round_trip();
    EXPECT_EQ(logged(), ++posts);
  }
  // Only the proper requests reached the commands.
  EXPECT_EQ(f.commands.seen, std::vector<std::string>(posts, "echo"));
}

// The page is loaded while the panel is hidden and stays loaded: events reach
// it as they come, before any show and after a hide, in order.
TEST(GtkShellAdapterTest, AHiddenPageGetsEventsAsTheyCome) {
  ShellFixture f;
  WindowPort* panel = f.shell->windows().find_window("main");
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(f.wait_loaded());
  EXPECT_FALSE(panel->is_visible().value());
  f.js("window.__events = []; 0");
  for (const char* event : {"history://entry-added", "history://entries-removed"}) {
    EXPECT_EQ(f.settle(fmt::format("window.__QUORVIK__.listen('{}', e => window.__events.push(e.payload))", event))
                  .substr(0, 6),
              R"({"ok":)");
  }
  const auto emit_three = [&](int first) {
    std::thread watcher([&] {
      ASSERT_TRUE(f.shell->events().emit("history://entry-added", Json{{"id", first}}).has_value());
      ASSERT_TRUE(f.shell->events().emit("history://entries-removed", Json::array({first})).has_value());
      ASSERT_TRUE(f.shell->events().emit("history://entry-added", Json{{"id", first + 1}}).has_value());
    });
    watcher.join();
  };
  emit_three(1);
  ASSERT_TRUE(spin_until([&] { return f.js("window.__events.length") == "3"; }));

  // Hidden again after a show: the events wait a moment for company, but an
  // answer never overtakes them.
  ASSERT_TRUE(panel->show().has_value());
  ASSERT_TRUE(panel->hide().has_value());
  emit_three(3);
  f.js("window.__QUORVIK__.invoke('echo', {}).then(() => window.__events.push('answer')); 0");
  ASSERT_TRUE(spin_until([&] { return f.js("window.__events.length") == "7"; }));
  EXPECT_EQ(f.js("JSON.stringify(window.__events)"), R"([{"id":1},[1],{"id":2},{"id":3},[3],{"id":4},"answer"])");
  emit_three(5);
  ASSERT_TRUE(spin_until([&] { return f.js("window.__events.length") == "10"; }));
  EXPECT_FALSE(panel->is_visible().value());
}

TEST(GtkShellAdapterTest, KeysAndWheelDoNotZoomThePage) {
  ShellFixture f;
  ASSERT_TRUE(f.wait_loaded());
  WindowPort* panel = f.shell->windows().find_window("main");
  ASSERT_TRUE(panel->show().has_value());
  ASSERT_TRUE(panel->set_focus().has_value());
  GtkWidget* window = f.gtk->panel()->widget();
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(window) && gtk_window_is_active(GTK_WINDOW(window)); }));
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
  // What reaches the page besides the modifiers: none of the zooming keys or wheel turns, which this
  // WebKit or a later one could act on.
  f.js("window.__seen = []; addEventListener('keydown', e => ['Control', 'Shift'].includes(e.key) || "
       "window.__seen.push(e.key)); addEventListener('wheel', () => window.__seen.push('wheel')); 0");
  testing_support::run_command(fmt::format("xdotool mousemove {} {}", x + 400, y + 300));
  testing_support::run_command("xdotool key ctrl+plus ctrl+equal ctrl+KP_Add ctrl+minus");
  testing_support::run_command("xdotool keydown ctrl click 4 click 4 click 5 keyup ctrl");
  // A plain key last: once the page has it, everything before it has been handled.
  testing_support::run_command("xdotool key x");
  ASSERT_TRUE(spin_until([&] { return f.js("window.__seen.includes('x')") == "true"; }));
  EXPECT_EQ(f.js("JSON.stringify(window.__seen)"), R"(["x"])");
  EXPECT_EQ(webkit_web_view_get_zoom_level(f.view()), 1.0);
  EXPECT_EQ(f.js("window.visualViewport.scale"), "1");
}

TEST(GtkShellAdapterTest, MinimisedPanelIsReportedAndRestored) {
  testing_support::MiniWindowManager wm;  // Minimising is the window manager's job.
  ShellFixture f;
  WindowPort* panel = f.shell->windows().find_window("main");
  GtkWidget* window = f.gtk->panel()->widget();
  ASSERT_TRUE(panel->show().has_value());
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(window); }));
  EXPECT_FALSE(panel->is_minimized().value());

  gtk_window_iconify(GTK_WINDOW(window));
  ASSERT_TRUE(spin_until([&] { return panel->is_minimized().value_or(false); }));
  EXPECT_TRUE(panel->is_visible().value());  // Minimised still counts as shown.

  ASSERT_TRUE(panel->unminimize().has_value());
  ASSERT_TRUE(spin_until([&] { return !panel->is_minimized().value_or(true); }));
  EXPECT_TRUE(panel->is_visible().value());
}

// The user moves and sizes the panel through the window manager; hiding and
// showing it again must not put it back at some default place or size.
TEST(GtkShellAdapterTest, HiddenPanelComesBackWhereTheUserLeftIt) {
  testing_support::MiniWindowManager wm;
  ShellFixture f;
  WindowPort* panel = f.shell->windows().find_window("main");
  GtkWidget* window = f.gtk->panel()->widget();
  ASSERT_TRUE(panel->show().has_value());
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(window); }));

  // Another client's request, as a window manager's move and resize would be.
  Display* user = XOpenDisplay(nullptr);
  ASSERT_NE(user, nullptr);
  const Window xid = GDK_WINDOW_XID(gtk_widget_get_window(window));
  auto placement = [&] {
    XWindowAttributes attributes{};
    XGetWindowAttributes(user, xid, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(user, xid, DefaultRootWindow(user), 0, 0, &x, &y, &child);
    return std::array<int, 4>{x, y, attributes.width, attributes.height};
  };
  auto viewable = [&] {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(user, xid, &attributes) != 0 && attributes.map_state == IsViewable;
  };
  ASSERT_TRUE(spin_until(viewable));  // placed by the manager before the user moves it
  const std::array<int, 4> moved{200, 150, 640, 480};
  XMoveResizeWindow(user, xid, 200, 150, 640, 480);
  XSync(user, False);
  ASSERT_TRUE(spin_until([&] {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    return width == 640 && height == 480;
  }));
  ASSERT_EQ(placement(), moved);

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(panel->hide().has_value());
    ASSERT_TRUE(spin_until([&] { return !viewable(); }));
    ASSERT_TRUE(panel->show().has_value());
    ASSERT_TRUE(panel->set_focus().has_value());
    ASSERT_TRUE(spin_until(viewable));
    testing_support::spin_for(std::chrono::milliseconds(300));  // room for a late placement
    XSync(user, False);
    EXPECT_EQ(placement(), moved);
  }
  XCloseDisplay(user);
}

}  // namespace
}  // namespace qv
