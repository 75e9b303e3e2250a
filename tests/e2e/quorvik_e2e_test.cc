// The real quorvik binary on an Xvfb desktop with its own HOME and XDG folders:
// start, second start, hot key, tray, the start-up failures, a damaged file,
// a kill in the middle of a flood of copies, and the panel's snippets and
// settings worked through the page itself.
#include <gtk/gtk.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "e2e/page_driver.h"
#include "e2e/quorvik_process.h"
#include "platform/fake_status_watcher.h"
#include "platform/gtk_test_support.h"

// Xlib's macros (None, Bool, ...) clash with GoogleTest's names, so it comes last.
#include <gdk/gdkx.h>

#include "platform/system_tray_x11.h"

namespace qv::e2e {
namespace {

// A window's parent, or 0 when it is gone.
unsigned long parent_window(unsigned long id) {
  GdkDisplay* display = gdk_display_get_default();
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  gdk_x11_display_error_trap_push(display);  // the window may go away meanwhile
  if (XQueryTree(GDK_DISPLAY_XDISPLAY(display), id, &root, &parent, &children, &count) == 0) parent = 0;
  if (children != nullptr) XFree(children);
  gdk_x11_display_error_trap_pop_ignored(display);
  return parent;
}

// The shown windows xdotool finds for a search, each with its parent.
std::vector<std::pair<unsigned long, unsigned long>> shown_windows(std::string_view search) {
  std::string out;
  run_command(fmt::format("xdotool search --onlyvisible {}", search), &out);
  std::istringstream ids(out);
  std::vector<std::pair<unsigned long, unsigned long>> found;
  for (unsigned long id = 0; ids >> id;) {
    if (const unsigned long parent = parent_window(id)) found.emplace_back(id, parent);
  }
  return found;
}

// The panel's X window (title "Quorvik"), or 0. GTK names a hidden leader
// window after the program too, and a tray icon docked in an XEmbed tray has
// the title as well, but sits inside the tray: only a shown top-level counts.
unsigned long shown_panel_window() {
  const unsigned long root = GDK_ROOT_WINDOW();
  for (const auto& [id, parent] : shown_windows("--name ^Quorvik$")) {
    if (parent == root) return id;
  }
  return 0;
}

bool panel_shown() { return shown_panel_window() != 0; }

// Whether the program's tray icon sits in a system tray: a shown window with
// the program's title that the tray took in (no window manager reparents here).
bool icon_docked() {
  const unsigned long root = GDK_ROOT_WINDOW();
  for (const auto& [id, parent] : shown_windows("--name ^Quorvik$")) {
    if (parent != root) return true;
  }
  return false;
}

// The panel's pixels as read from the screen (RGB rows), optionally saved as PNG.
std::string panel_pixels(unsigned long xid, const fs::path& save_as = {}) {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* window = gdk_x11_window_foreign_new_for_display(display, xid);
  if (window == nullptr) return {};
  // Read from the root window: the panel may use a visual of its own.
  int left = 0, top = 0;
  gdk_window_get_origin(window, &left, &top);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), left, top, gdk_window_get_width(window),
                                               gdk_window_get_height(window));
  g_object_unref(window);
  if (shot == nullptr) return {};
  if (!save_as.empty()) gdk_pixbuf_save(shot, save_as.c_str(), "png", nullptr, nullptr);
  std::string rgb;
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const guchar* pixels = gdk_pixbuf_read_pixels(shot);
  for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y) {
    const guchar* row = pixels + y * gdk_pixbuf_get_rowstride(shot);
    for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) rgb.append(reinterpret_cast<const char*>(row + x * channels), 3);
  }
  g_object_unref(shot);
  return rgb;
}

// Distinct colours in the panel; a painted page has many, a blank window one.
std::size_t panel_colours(unsigned long xid, const fs::path& save_as) {
  const std::string rgb = panel_pixels(xid, save_as);
  std::set<std::string_view> colours;
  for (std::size_t i = 0; i + 3 <= rgb.size(); i += 3) colours.insert(std::string_view(rgb).substr(i, 3));
  return colours.size();
}

class QuorvikE2eTest : public DesktopTest {};

TEST_F(QuorvikE2eTest, NormalStartShowsThePaintedPanel) {
  Quorvik q("show");
  q.start();
  ASSERT_TRUE(q.started()) << q.log();
  ASSERT_TRUE(spin_until(panel_shown));
  const unsigned long xid = shown_panel_window();
  ASSERT_NE(xid, 0u);
  const fs::path shot = fs::path(QUORVIK_SHOTS) / "panel.png";
  fs::create_directories(shot.parent_path());
  std::size_t colours = 0;
  EXPECT_TRUE(spin_until([&] { return (colours = panel_colours(xid, shot)) > 20; })) << colours << " colours";
  // The log has exactly the one start line.
  EXPECT_EQ(q.log().find("[app] started, history database at " + q.database().string()), 26u)
      << q.log();
}

// A desktop with an old-style system tray (here trayer, no StatusNotifierWatcher):
// the icon docks there, and the start leaves no GTK or GDK complaint behind.
TEST_F(QuorvikE2eTest, StartInASystemTrayPrintsNoCriticalWarning) {
  const char* argv[] = {"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "64",
                        "--heighttype", "pixel", "--height", "24", nullptr};
  testing_support::ScopedProcess tray = testing_support::start_helper(
      argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  ASSERT_NE(tray, nullptr);
  ASSERT_TRUE(spin_until(testing_support::system_tray_owned));

  Quorvik q("tray-xembed");
  q.start();
  ASSERT_TRUE(q.started()) << q.log();
  unsigned long xid = 0;
  ASSERT_TRUE(spin_until([&] { return (xid = shown_panel_window()) != 0 && panel_colours(xid, {}) > 20; }));
  ASSERT_TRUE(spin_until(icon_docked));
  // The hot key after the docking: once the panel hides, the program has handled the tray's mapping.
  ASSERT_EQ(run_command("xdotool key ctrl+alt+v"), 0);
  ASSERT_TRUE(spin_until([] { return !panel_shown(); }));
  EXPECT_EQ(q.errors().find("CRITICAL"), std::string::npos) << q.errors();
}

TEST_F(QuorvikE2eTest, AutostartStaysHiddenUntilASecondStartShowsIt) {
  testing_support::FakeStatusWatcher watcher;
  Quorvik q("second");
  q.start({"--autostart"});
  ASSERT_TRUE(q.started());
  // An answer from the program's main loop, which runs once the start-up is
  // done: a panel shown by the start would have reached the X server before it.
  ASSERT_TRUE(spin_until([&] { return !watcher.item().empty(); }));
  ASSERT_EQ(run_command(fmt::format("gdbus call --session --dest {} --object-path /StatusNotifierItem --method "
                                    "org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Id",
                                    watcher.item())),
            0);
  EXPECT_FALSE(panel_shown());

  GSubprocess* second = q.start({"--autostart", "anything"});
  ASSERT_TRUE(Quorvik::exited(second));
  EXPECT_TRUE(g_subprocess_get_if_exited(second));
  EXPECT_EQ(g_subprocess_get_exit_status(second), 0);
  EXPECT_TRUE(spin_until(panel_shown));
  // The second process set up nothing of its own: still one start line.
  EXPECT_EQ(q.start_lines(), 1u);
}

TEST_F(QuorvikE2eTest, StartAfterAKilledInstanceRunsOnItsOwn) {
  Quorvik q("killed");
  GSubprocess* first = q.start({"--autostart"});
  ASSERT_TRUE(q.started());
  g_subprocess_send_signal(first, SIGKILL);  // Leaves its socket file behind.
  ASSERT_TRUE(Quorvik::exited(first));
  q.start();
  ASSERT_TRUE(spin_until([&] { return q.start_lines() == 2; }));
  EXPECT_TRUE(spin_until(panel_shown));
  EXPECT_TRUE(q.hands_over_a_second_start());
}

TEST_F(QuorvikE2eTest, HotKeyTogglesThePanel) {
  Quorvik q("hotkey");
  q.start({"--autostart"});
  ASSERT_TRUE(q.started());
  ASSERT_EQ(run_command("xdotool key ctrl+alt+v"), 0);
  ASSERT_TRUE(spin_until(panel_shown));
  ASSERT_EQ(run_command("xdotool key ctrl+alt+v"), 0);
  EXPECT_TRUE(spin_until([] { return !panel_shown(); }));
}

// A start at login loads the page into the hidden panel at once: the page
// lists the history before anyone asks for the panel.
TEST_F(QuorvikE2eTest, AutostartLoadsThePageAndItsHistoryBeforeAnyShow) {
  Quorvik q("preload");
  GSubprocess* first = q.start({"--autostart"});
  ASSERT_TRUE(q.started());
  g_subprocess_send_signal(first, SIGKILL);
  ASSERT_TRUE(Quorvik::exited(first));
  q.sql("INSERT INTO clipboard_history (text, captured_at) VALUES ('stored before the start', "
        "strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now'))");
  fs::remove(q.log_file());

  const int port = q.serve_inspector();
  ASSERT_NE(port, 0);
  q.start({"--autostart"});
  ASSERT_TRUE(q.started());
  PageDriver page;
  ASSERT_TRUE(page.connect(port)) << "no page to inspect while the panel is hidden";
  // The listed row is in the page, which was never shown.
  EXPECT_TRUE(page.wait_for("[...document.querySelectorAll('li button')]"
                            ".some((b) => b.textContent.trim() === 'stored before the start')",
                            std::chrono::seconds(20)));
  EXPECT_EQ(page.eval("document.visibilityState"), Json("hidden"));
  EXPECT_FALSE(panel_shown());

  // The first hot key shows that page, drawn.
  ASSERT_EQ(run_command("xdotool key ctrl+alt+v"), 0);
  ASSERT_TRUE(spin_until(panel_shown));
  EXPECT_TRUE(page.wait_for("document.visibilityState === 'visible'"));
  const fs::path shot = fs::path(QUORVIK_SHOTS) / "first-show-after-autostart.png";
  fs::create_directories(shot.parent_path());
  EXPECT_TRUE(spin_until([&] { return panel_colours(shown_panel_window(), shot) > 20; }));
}

TEST_F(QuorvikE2eTest, TrayActivateTogglesAndQuitExitsZero) {
  testing_support::FakeStatusWatcher watcher;
  Quorvik q("tray");
  GSubprocess* process = q.start({"--autostart"});
  ASSERT_TRUE(q.started());
  ASSERT_TRUE(spin_until([&] { return !watcher.item().empty(); }));
  const std::string item = watcher.item();
  const std::string sni = fmt::format("gdbus call --session --dest {} --object-path ", item);
  ASSERT_EQ(run_command(sni + "/StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0"), 0);
  ASSERT_TRUE(spin_until(panel_shown));
  ASSERT_EQ(run_command(sni + "/StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0"), 0);
  ASSERT_TRUE(spin_until([] { return !panel_shown(); }));

  run_command(sni + "/MenuBar --method com.canonical.dbusmenu.Event 2 clicked '<0>' 0");
  ASSERT_TRUE(Quorvik::exited(process));
  EXPECT_TRUE(g_subprocess_get_if_exited(process));
  EXPECT_EQ(g_subprocess_get_exit_status(process), 0);
}

// A log-out or a shutdown ends the program with a signal, often within a second
// of a deletion: the deleted text is still scrubbed from every file first, and
// the program ends with the status that tells which signal ended it.
TEST_F(QuorvikE2eTest, ASignalRightAfterADeletionStillScrubsTheText) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    Quorvik q(fmt::format("signal{}", signal));
    const int port = q.serve_inspector();
    GSubprocess* process = q.start();
    PageDriver page;
    ASSERT_TRUE(q.started()) << q.log();
    ASSERT_TRUE(page.connect(port));
    ASSERT_TRUE(page.wait_for("typeof window.__QUORVIK__ === 'object'", std::chrono::seconds(30)));

    const std::string token = fmt::format("ghp_{}SignalScrubTest0123456789abcdef", signal);
    std::string id;
    {
      const Copier copier(token);
      ASSERT_TRUE(copier);
      ASSERT_TRUE(spin_until([&] {
        id = q.sql(fmt::format("SELECT id FROM clipboard_history WHERE text = '{}'", token));
        return !id.empty();
      }));
    }
    ASSERT_EQ(page.invoke("delete_entry", {{"id", std::stoll(id)}}), (Json{{"ok", true}, {"value", nullptr}}));
    g_subprocess_send_signal(process, signal);

    ASSERT_TRUE(Quorvik::exited(process));
    if (g_subprocess_get_if_exited(process)) {
      EXPECT_EQ(g_subprocess_get_exit_status(process), 128 + signal);
    } else {
      ADD_FAILURE() << "ended by the signal itself";
    }
    EXPECT_EQ(files_holding(q.data(), token), std::vector<fs::path>{});
  }
}

TEST_F(QuorvikE2eTest, DatabaseThatCannotOpenEndsTheProcessWithoutAStartLine) {
  Quorvik q("nodb");
  fs::create_directories(q.database());  // A folder where the file should be.
  GSubprocess* process = q.start();
  ASSERT_TRUE(Quorvik::exited(process));
  EXPECT_TRUE(g_subprocess_get_if_exited(process));
  EXPECT_NE(g_subprocess_get_exit_status(process), 0);
  EXPECT_EQ(q.log().find("started"), std::string::npos);
  EXPECT_NE(q.errors().find("quorvik.db"), std::string::npos) << q.errors();
}

TEST_F(QuorvikE2eTest, FileNamedLogsLeavesTheProgramRunningWithoutALog) {
  Quorvik q("nolog");
  fs::create_directories(q.data());
  std::ofstream(q.data() / "logs") << "in the way";
  q.start();
  ASSERT_TRUE(spin_until([&] { return fs::exists(q.database()); }));
  ASSERT_TRUE(spin_until(panel_shown));
  EXPECT_TRUE(q.hands_over_a_second_start());
  EXPECT_TRUE(fs::is_regular_file(q.data() / "logs"));
}

// What the tests do in the page, as a user would: find a control by the name a
// screen reader gives it, click it, type into it. Values are set
// through the element's own setter and announced with the event a keyboard
// would send, so React sees an ordinary edit.
constexpr std::string_view kPageHelpers = R"js(
window.__e2e = (() => {
  const norm = (s) => (s ?? "").replace(/\s+/g, " ").trim();
  const all = (root, selector) => [...(root ?? document).querySelectorAll(selector)];
  const nameOf = (el) => el.getAttribute("aria-label") ?? norm(el.textContent);
  const button = (name, root) => all(root, "button").find((b) => nameOf(b) === name || norm(b.textContent) === name);
  const field = (label, root) => {
    const tag = all(root, "label").find((l) => norm(l.textContent) === label);
    return tag ? document.getElementById(tag.htmlFor) : all(root, "[aria-label]").find((e) => e.getAttribute("aria-label") === label);
  };
  const region = (name) => all(document, "section").find((s) => {
    const by = s.getAttribute("aria-labelledby");
    return s.getAttribute("aria-label") === name || (by && norm(document.getElementById(by)?.textContent) === name);
  });
  const switchNamed = (name) => all(document, "[role=switch]").find((e) => {
    const by = e.getAttribute("aria-labelledby");
    return by && norm(document.getElementById(by)?.textContent) === name;
  });
  const rowOf = (text) => all(document, "li").find((li) => all(li, "button").some((b) => norm(b.textContent) === text));
  const click = (el) => { if (!el) throw new Error("nothing to click"); el.click(); return true; };
  const type = (el, value) => {
    if (!el) throw new Error("no field");
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value").set.call(el, value);
    el.dispatchEvent(new Event(el.tagName === "SELECT" ? "change" : "input", { bubbles: true }));
    return true;
  };
  const shows = (text, root) => norm((root ?? document.body).textContent).includes(text);
  return { norm, button, field, region, switchNamed, rowOf, click, type, shows };
})();
true
)js";

// The running program with its page under the test's control.
class PanelTest : public QuorvikE2eTest {
 protected:
  void SetUp() override {
    QuorvikE2eTest::SetUp();
    const int port = q_.serve_inspector();
    ASSERT_NE(port, 0);
    process_ = q_.start();
    ASSERT_TRUE(q_.started()) << q_.log();
    ASSERT_TRUE(spin_until(panel_shown));
    xid_ = shown_panel_window();
    ASSERT_TRUE(page_.connect(port)) << "the web view serves no inspector on port " << port;
    ASSERT_TRUE(page_.wait_for("document.querySelector('nav') !== null", std::chrono::seconds(20)));
    ASSERT_EQ(page_.eval(kPageHelpers), Json(true));
  }

  // Runs a statement of the helpers (e.g. "click(button('Snippets'))") and fails the test when it throws.
  void act(std::string_view statement) {
    auto done = page_.eval(with_helpers(statement));
    ASSERT_TRUE(done) << statement << ": " << done.error();
  }
  bool until(std::string_view condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return page_.wait_for(with_helpers(condition), limit);
  }
  // The expression's value as JSON text, asked again while the page does not answer.
  std::string value_of(std::string_view expression) {
    std::expected<Json, std::string> value = std::unexpected("not asked");
    spin_until([&] { return (value = page_.eval(with_helpers(expression))).has_value(); }, std::chrono::seconds(30));
    return value ? value->dump() : value.error();
  }
  // An expression that sees the helpers by their plain names.
  static std::string with_helpers(std::string_view expression) {
    return fmt::format("(() => {{ with (window.__e2e) {{ return {}; }} }})()", expression);
  }

  // Saves the panel's picture into the build tree and checks it is not blank.
  void shot(std::string_view name) {
    const fs::path file = fs::path(QUORVIK_SHOTS) / fmt::format("{}.png", name);
    fs::create_directories(file.parent_path());
    // Two frames drawn after the last change, so the picture most likely shows it.
    (void)page_.eval("window.__drawn = false; requestAnimationFrame(() => requestAnimationFrame(() => "
                     "window.__drawn = true)); true");
    EXPECT_TRUE(page_.wait_for("window.__drawn === true"));
    std::size_t colours = 0;
    EXPECT_TRUE(spin_until([&] { return (colours = panel_colours(xid_, file)) > 20; }))
        << name << " looks blank: " << colours << " colours";
  }

  Quorvik q_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
  GSubprocess* process_ = nullptr;
  PageDriver page_;
  unsigned long xid_ = 0;
};

TEST_F(PanelTest, CopyInAnotherProgramBecomesARowAndReachesThePage) {
  const std::string text = "copied by e2e \xE2\x9C\x93";
  const Copier copier(text);
  ASSERT_TRUE(copier);

  std::string rows;
  EXPECT_TRUE(spin_until([&] { return (rows = q_.sql("SELECT text FROM clipboard_history")) == text + "\n"; })) << rows;
  // The entry-added event made the page show the new row.
  EXPECT_TRUE(until(fmt::format("rowOf({}) !== undefined", Json(text).dump())));
  shot("panel-after-copy");
}

TEST_F(PanelTest, EntrySavedAsASnippetFillsTheClipboardAndBecomesARow) {
  const std::string text = "Hello {{name}}, welcome aboard";
  {
    const Copier copier(text);
    ASSERT_TRUE(copier);
    ASSERT_TRUE(spin_until([&] { return q_.sql("SELECT text FROM clipboard_history") == text + "\n"; }));
    ASSERT_TRUE(until(fmt::format("rowOf({}) !== undefined", Json(text).dump())));
  }

  // A click on the row's text opens its action bar.
  act(fmt::format("click(rowOf({}).querySelector('button[aria-expanded]'))", Json(text).dump()));
  ASSERT_TRUE(until("document.getElementById('history-action-bar') !== null"));
  shot("action-bar");

  act(fmt::format("click(button('Save as a snippet', rowOf({})))", Json(text).dump()));
  act("type(field('Name'), 'Greeting')");
  act("click(button('Save snippet'))");
  ASSERT_TRUE(until("shows('Saved')")) << q_.log();
  EXPECT_EQ(q_.sql("SELECT name || '|' || template FROM snippets"), "Greeting|" + text + "\n");

  act("click(button('Snippets'))");
  ASSERT_TRUE(until("button('Greeting', region('Saved snippets')) !== undefined"));
  act("click(button('Greeting', region('Saved snippets')))");
  ASSERT_TRUE(until("field('Value for name') !== null && field('Value for name') !== undefined"));
  act("type(field('Value for name'), 'Ada')");
  shot("snippets-fill-form");
  act("click(button('Generate and copy'))");

  const std::string filled = "Hello Ada, welcome aboard";
  std::string clipboard;
  EXPECT_TRUE(spin_until([&] {
    run_command("xclip -o -selection clipboard", &clipboard);
    return clipboard == filled;
  })) << clipboard;
  // Not our own copy: the watcher records it as a new row.
  EXPECT_TRUE(spin_until([&] {
    return q_.sql("SELECT text FROM clipboard_history ORDER BY id") == text + "\n" + filled + "\n";
  })) << q_.sql("SELECT text FROM clipboard_history ORDER BY id");
}

// With a tray to quit from: the watcher is there before the program starts.
class PanelWithTrayTest : public PanelTest {
 protected:
  testing_support::FakeStatusWatcher watcher_;
};

// A text copied from the panel stays on the clipboard after quitting from the
// tray: no clipboard manager runs here, so a detached owner keeps serving it.
TEST_F(PanelWithTrayTest, ACopiedEntryStaysOnTheClipboardAfterQuitting) {
  const std::string text = "still here after quitting";
  {
    const Copier copier(text);
    ASSERT_TRUE(copier);
    ASSERT_TRUE(spin_until([&] { return q_.sql("SELECT text FROM clipboard_history") == text + "\n"; }));
  }
  // The copier is gone, and the clipboard with it.
  std::string clipboard;
  ASSERT_TRUE(spin_until([&] { return run_command("xclip -o -selection clipboard", &clipboard) != 0; }));

  const std::string id = q_.sql("SELECT id FROM clipboard_history");
  act(fmt::format("window.__QUORVIK__.invoke('copy_entry', {{entryId: {}}})", id.substr(0, id.size() - 1)));
  ASSERT_TRUE(spin_until([&] { return run_command("xclip -o -selection clipboard", &clipboard) == 0; }));
  EXPECT_EQ(clipboard, text);

  ASSERT_TRUE(spin_until([&] { return !watcher_.item().empty(); }));
  run_command(fmt::format("gdbus call --session --dest {} --object-path /MenuBar --method "
                          "com.canonical.dbusmenu.Event 2 clicked '<0>' 0",
                          watcher_.item()));
  ASSERT_TRUE(Quorvik::exited(process_));
  clipboard.clear();
  EXPECT_EQ(run_command("xclip -o -selection clipboard", &clipboard), 0);
  EXPECT_EQ(clipboard, text);
  // The next copy ends the detached owner; the one after leaves the clipboard
  // empty for the tests that follow.
  {
    const Copier next("next");
    ASSERT_TRUE(spin_until([&] { return run_command("xclip -o -selection clipboard", &clipboard) == 0 && clipboard == "next"; }));
  }
}

// The row is gone from the database but still in the page: the listing of its
// actions fails, and the bar says why instead of offering buttons.
TEST_F(PanelTest, ActionBarOfAnEntryGoneBehindThePageSaysWhy) {
  const std::string text = "soon gone from the history";
  {
    const Copier copier(text);
    ASSERT_TRUE(copier);
    ASSERT_TRUE(until(fmt::format("rowOf({}) !== undefined", Json(text).dump())));
  }
  q_.sql("DELETE FROM clipboard_history");

  act(fmt::format("click(rowOf({}).querySelector('button[aria-expanded]'))", Json(text).dump()));
  EXPECT_TRUE(until("shows('Couldn\\'t read the entry from the history. Try again.', "
                    "document.getElementById('history-action-bar'))"));
  EXPECT_EQ(page_.eval("document.getElementById('history-action-bar').querySelectorAll('button').length"), Json(0));
  shot("action-bar-entry-gone");
}

TEST_F(PanelTest, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
  // The bridge tells the page it runs on Linux, so the switch names no other system.
  EXPECT_EQ(page_.eval("window.__QUORVIK__.platform"), Json("linux"));
  act("click(button('Open the settings'))");
  ASSERT_TRUE(until("switchNamed('Start Quorvik when you sign in')?.getAttribute('aria-checked') === 'false'"));

  act("click(switchNamed('Start Quorvik when you sign in'))");
  ASSERT_TRUE(until("switchNamed('Start Quorvik when you sign in').getAttribute('aria-checked') === 'true'"));
  shot("settings");
  const std::string entry = read_file(q_.autostart_entry());
  EXPECT_NE(entry.find("Exec=\"" + fs::canonical(QUORVIK_BINARY).string() + "\" --autostart\n"), std::string::npos)
      << entry;
  EXPECT_EQ(q_.sql("SELECT value FROM settings WHERE key = 'launch_at_startup'"), "true\n");

  act("click(switchNamed('Start Quorvik when you sign in'))");
  ASSERT_TRUE(until("switchNamed('Start Quorvik when you sign in').getAttribute('aria-checked') === 'false'"));
  EXPECT_FALSE(fs::exists(q_.autostart_entry()));
  EXPECT_EQ(q_.sql("SELECT value FROM settings WHERE key = 'launch_at_startup'"), "false\n");
}

TEST_F(PanelTest, ChoosingFiveHundredEntriesPrunesTheHistoryAtOnce) {
  q_.sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 620) "
      "INSERT INTO clipboard_history (text, captured_at) "
      "SELECT 'row ' || i, strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-' || (1000 - i) || ' seconds') FROM n");
  ASSERT_EQ(q_.sql("SELECT COUNT(*) FROM clipboard_history"), "620\n");

  act("click(button('Open the settings'))");
  ASSERT_TRUE(until("field('Entries kept in the history')?.value === '2000'"));
  act("type(field('Entries kept in the history'), '500')");
  EXPECT_TRUE(spin_until([&] { return q_.sql("SELECT COUNT(*) FROM clipboard_history") == "500\n"; }))
      << q_.sql("SELECT COUNT(*) FROM clipboard_history");
  EXPECT_EQ(q_.sql("SELECT value FROM settings WHERE key = 'history_retention_limit'"), "500\n");
  // The newest stay.
  EXPECT_EQ(q_.sql("SELECT MIN(text) FROM clipboard_history WHERE text LIKE 'row 1__'"), "row 121\n");
}

TEST_F(PanelTest, EscapeClosesTheSettings) {
  act("click(button('Open the settings'))");
  ASSERT_TRUE(until("region('Settings') !== undefined && document.activeElement === button('Close settings')"));
  // A real key press on the desktop: the panel gives the page the keyboard.
  ASSERT_EQ(run_command("xdotool key Escape"), 0);
  EXPECT_TRUE(until("region('Settings') === undefined && document.querySelector('nav') !== null"));
  EXPECT_TRUE(panel_shown());
}

// Keys typed on the desktop reach the page, in the panel set-up showed and in
// the one the hot key brings back.
TEST_F(PanelTest, TypingAfterTheShowReachesTheSearchField) {
  const std::string search = "field('Search the history')";
  // Keys go to whatever has the focus when they are typed: only once the page
  // has it, and the field has the page's, are they the field's. Even then the
  // first key now and then goes missing on a loaded test desktop, so a word is
  // typed again (a page that never gets the keys still fails every time).
  const auto typed_into_search = [&](const std::string& word) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!until("document.hasFocus()")) return false;
      act(fmt::format("type({}, '')", search));
      act(search + ".focus()");
      if (!until(search + " === document.activeElement")) return false;
      run_command("xdotool type --delay 20 " + word);
      if (until(fmt::format("{}.value === '{}'", search, word), std::chrono::seconds(10))) return true;
      std::printf("typed '%s', the field holds %s\n", word.c_str(), value_of(search + ".value").c_str());
    }
    return false;
  };
  EXPECT_TRUE(typed_into_search("first")) << value_of(search + ".value");

  ASSERT_EQ(run_command("xdotool key ctrl+alt+v"), 0);
  ASSERT_TRUE(spin_until([] { return !panel_shown(); }));
  // The page knows it lost the focus, so the focus it has after the show is the new one.
  ASSERT_TRUE(until("!document.hasFocus()"));
  ASSERT_EQ(run_command("xdotool key ctrl+alt+v"), 0);
  ASSERT_TRUE(spin_until(panel_shown));
  EXPECT_TRUE(typed_into_search("second")) << value_of(search + ".value");
}

// Captures made while the panel is hidden reach the page, which is neither
// reloaded nor reset by them: shown again, it has the search the user left
// and the newest capture among its rows.
TEST_F(PanelTest, SearchSurvivesAHiddenFlood) {
  const std::string search = "field('Search the history')";
  act("window.__loadedOnce = true");
  act(fmt::format("type({}, 'round')", search));
  ASSERT_TRUE(until(search + ".value === 'round'"));
  ASSERT_EQ(run_command("xdotool key ctrl+alt+v"), 0);
  ASSERT_TRUE(spin_until([] { return !panel_shown(); }));

  // Rounds of fast copies until more than 1,000 are recorded. How many of a
  // round's copies the program sees depends on how busy the machine is, so
  // only a run of rounds that records nothing at all is a fault, or a watcher
  // so slow that the rounds outlast their own deadline. No round starts after
  // 210 s and one takes at most run_command's 30 s, so a slow watcher fails
  // here, saying how many copies it caught, well before ctest's time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(210);
  int recorded = 0;
  long made = 0;
  std::vector<std::string> rounds;  // "recorded/made" for each round
  const auto capture_rate = [&] {
    const std::size_t shown = std::min<std::size_t>(rounds.size(), 20);
    return fmt::format("{} copies made, {} recorded ({:.1f}%) in {} rounds; the last {}: {}", made, recorded,
                       made > 0 ? 100.0 * recorded / static_cast<double>(made) : 0.0, rounds.size(), shown,
                       fmt::join(rounds.end() - static_cast<std::ptrdiff_t>(shown), rounds.end(), " "));
  };
  for (int round = 1, idle_rounds = 0; recorded <= 1000; ++round) {
    if (std::chrono::steady_clock::now() >= deadline) FAIL() << "the flood outlasted its deadline: " << capture_rate();
    std::string out;
    ASSERT_EQ(run_command(fmt::format("{} 500 1 0 'round {} copy'", CLIPBOARD_FLOOD, round), &out), 0)
        << out << "; " << capture_rate();
    const long copies = std::strtol(out.c_str(), nullptr, 10);  // "<n> copies in <s> s"
    const std::string count = q_.sql("SELECT COUNT(*) FROM clipboard_history");
    const int now = count.empty() ? recorded : std::stoi(count);
    made += copies;
    rounds.push_back(fmt::format("{}/{}", now - recorded, copies));
    idle_rounds = now > recorded ? 0 : idle_rounds + 1;
    recorded = now;
    ASSERT_LT(idle_rounds, 5) << "five rounds of copies in a row recorded nothing: " << capture_rate();
  }
  std::printf("flood: %s\n", capture_rate().c_str());
  const std::string newest = q_.sql("SELECT text FROM clipboard_history ORDER BY id DESC LIMIT 1");
  ASSERT_FALSE(newest.empty());
  const std::string newest_row = newest.substr(0, newest.find_last_not_of(" \n") + 1);

  ASSERT_EQ(run_command("xdotool key ctrl+alt+v"), 0);
  ASSERT_TRUE(spin_until(panel_shown));
  EXPECT_EQ(page_.eval("window.__loadedOnce === true").value_or(Json("?")), Json(true)) << "the page was loaded again";
  EXPECT_EQ(page_.eval(with_helpers(search + ".value")).value_or(Json("?")), Json("round"));
  EXPECT_TRUE(until(fmt::format("rowOf({}) !== undefined", Json(newest_row).dump()))) << newest_row;
  shot("after-hidden-flood");
}

// Each line sqlite3 prints for a statement on the program's database.
std::vector<std::string> query_lines(const Quorvik& q, std::string_view statement) {
  const std::string out = q.sql(statement);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(QuorvikE2eTest, DamagedDatabaseIsReportedOnceAtStartAndLeftAlone) {
  Quorvik q("damaged");
  const fs::path db = q.database();
  // A history of the program's own making: 300 rows of 1000 bytes, all in the
  // main file; then one page in the middle of it made garbage.
  GSubprocess* first = q.start({"--autostart"});
  ASSERT_TRUE(q.started());
  g_subprocess_send_signal(first, SIGKILL);
  ASSERT_TRUE(Quorvik::exited(first));
  ASSERT_EQ(run_command(fmt::format(
                "sqlite3 {} \"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 300) "
                "INSERT INTO clipboard_history (text, captured_at) SELECT printf('%.1000c', 'a'), "
                "'2024-03-05T08:09:10+00:00' FROM n; PRAGMA wal_checkpoint(TRUNCATE);\"",
                db.string())),
            0);
  std::string bytes = read_file(db);
  bytes.replace(bytes.size() / 4096 / 2 * 4096, 4096, std::string(4096, '\x5a'));
  std::ofstream(db, std::ios::binary | std::ios::trunc) << bytes;
  fs::remove(q.log_file());

  q.start({"--autostart"});
  ASSERT_TRUE(q.started());
  const std::string notice = "the history database is damaged";
  EXPECT_TRUE(spin_until([&] { return q.errors().find(notice) != std::string::npos; })) << q.errors();
  const std::string log = q.log();
  EXPECT_NE(log.find("[storage] " + notice), std::string::npos) << log;
  EXPECT_EQ(log.find(notice, log.find(notice) + 1), std::string::npos) << "said once";
  EXPECT_TRUE(q.hands_over_a_second_start());
  EXPECT_TRUE(read_file(db) == bytes) << "the damaged file was changed";
}

TEST_F(QuorvikE2eTest, KillDuringAFloodOfCopiesLosesNothingCommitted) {
  Quorvik q("crash");
  GSubprocess* process = q.start({"--autostart"});
  ASSERT_TRUE(q.started());

  // 1,000 copies as fast as xclip can take the selection, one owner after the other.
  const char* argv[] = {"sh", "-c",
                        "i=0; while [ $i -lt 1000 ]; do i=$((i+1)); printf 'flood copy %04d' $i | "
                        "xclip -selection clipboard -i || exit 1; done",
                        nullptr};
  testing_support::ScopedProcess stop_copier = testing_support::start_helper(
      argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  GSubprocess* copier = stop_copier.get();
  ASSERT_NE(copier, nullptr);

  // What a reader saw committed while the captures went on.
  std::vector<std::string> committed;
  ASSERT_TRUE(spin_until(
      [&] { return (committed = query_lines(q, "SELECT id || ' ' || text FROM clipboard_history")).size() >= 100; },
      std::chrono::seconds(60)))
      << committed.size();
  g_subprocess_send_signal(process, SIGKILL);
  ASSERT_TRUE(Quorvik::exited(process));
  ASSERT_FALSE(Quorvik::exited(copier, std::chrono::milliseconds(0))) << "the kill should land mid-flood";

  EXPECT_EQ(query_lines(q, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  const std::vector<std::string> after = query_lines(q, "SELECT id || ' ' || text FROM clipboard_history");
  ASSERT_GE(after.size(), committed.size());
  EXPECT_TRUE(std::equal(committed.begin(), committed.end(), after.begin()));

  // The next run starts on that file and keeps the rows.
  q.start({"--autostart"});
  ASSERT_TRUE(spin_until([&] { return q.start_lines() == 2; }));
  const std::vector<std::string> count = query_lines(q, "SELECT COUNT(*) FROM clipboard_history");
  ASSERT_EQ(count.size(), 1u);
  EXPECT_GE(std::stoul(count[0]), after.size());
}

}  // namespace
}  // namespace qv::e2e
