// Start-up figures of the real quorvik binary beside the minimal WebKit
// program, on the current X display and session bus (run it through
// bench/app/startup.sh). Runs alternate between the two, so a busy machine
// weighs on both alike, and each figure is printed as a ratio to the minimal
// program's where it has one:
//  - process start to panel painted (the shown window holds the page's pixels),
//    and to tray ready (the StatusNotifierItem registers; the hot key is grabbed
//    right after, in the same turn of the loop);
//  - after a start with --autostart, the first hot-key show: to mapped and to
//    painted;
//  - later shows: hot key to painted, and, after 200 captures made while the
//    panel was hidden, hot key to the window showing the new list;
//  - private memory of the idle native process and of the web view's helpers.
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/fake_status_watcher.h"
#include "platform/gtk_test_support.h"

// Xlib's macros clash with C++ names, so it comes last.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qv::testing_support::spin_until;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The shown top-level window with this title, or 0; asked of the X server
// directly, so polling stays light.
unsigned long shown_window(std::string_view title) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  unsigned long found = 0;
  // Windows come and go while we look; their errors are expected.
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) {
    gdk_x11_display_error_trap_pop_ignored(gdk);
    return 0;
  }
  for (unsigned int i = count; i-- > 0 && found == 0;) {
    XWindowAttributes attributes;
    char* name = nullptr;
    if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
        XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      if (std::string_view(name) == title) found = children[i];
    }
    if (name != nullptr) XFree(name);
  }
  if (children != nullptr) XFree(children);
  gdk_x11_display_error_trap_pop_ignored(gdk);
  return found;
}

unsigned long shown_panel() { return shown_window("Quorvik"); }

// A screenshot of the window, or nothing when it cannot be taken.
GdkPixbuf* shot_of(unsigned long xid) {
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  GdkWindow* window = gdk_x11_window_foreign_new_for_display(gdk, xid);
  gdk_x11_display_error_trap_pop_ignored(gdk);
  if (window == nullptr) return nullptr;
  int left = 0, top = 0;
  gdk_window_get_origin(window, &left, &top);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), left, top, gdk_window_get_width(window),
                                               gdk_window_get_height(window));
  g_object_unref(window);
  return shot;
}

std::size_t colours_of(unsigned long xid) {
  GdkPixbuf* shot = shot_of(xid);
  if (shot == nullptr) return 0;
  std::set<std::uint32_t> colours;
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const guchar* pixels = gdk_pixbuf_read_pixels(shot);
  for (int row = 0; row < gdk_pixbuf_get_height(shot); row += 2) {
    const guchar* line = pixels + row * gdk_pixbuf_get_rowstride(shot);
    for (int col = 0; col < gdk_pixbuf_get_width(shot); col += 2) {
      const guchar* p = line + col * channels;
      colours.insert(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
  }
  g_object_unref(shot);
  return colours.size();
}

// Runs a shell command; a failure shows as a figure that never arrives.
void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

std::string pixels_of(unsigned long xid) {
  GdkPixbuf* shot = shot_of(xid);
  if (shot == nullptr) return {};
  std::string pixels(reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(shot)), gdk_pixbuf_get_byte_length(shot));
  g_object_unref(shot);
  return pixels;
}

// Private (unshared) memory of a process in KiB.
double private_kib(pid_t pid) {
  std::ifstream rollup(fmt::format("/proc/{}/smaps_rollup", pid));
  long total = 0;
  for (std::string line; std::getline(rollup, line);) {
    std::istringstream fields(line);
    std::string key;
    long value = 0;
    if (!(fields >> key >> value)) continue;
    if (key == "Private_Clean:" || key == "Private_Dirty:" || key == "Private_Hugetlb:") total += value;
  }
  return static_cast<double>(total);
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

std::string command_name(pid_t pid) {
  std::ifstream comm(fmt::format("/proc/{}/comm", pid));
  std::string name;
  std::getline(comm, name);
  return name;
}

// Ctrl+Alt+V through XTest: no helper process to start, so the time from the
// press to the show is the program's alone.
void press_hot_key() {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const KeyCode keys[] = {XKeysymToKeycode(display, XK_Control_L), XKeysymToKeycode(display, XK_Alt_L),
                          XKeysymToKeycode(display, XK_v)};
  for (KeyCode key : keys) XTestFakeKeyEvent(display, key, True, CurrentTime);
  for (int i = 2; i >= 0; --i) XTestFakeKeyEvent(display, keys[i], False, CurrentTime);
  XFlush(display);
}

bool painted(unsigned long xid) { return xid != 0 && colours_of(xid) > 20; }

struct Program {
  const char* binary;
  const char* title;
  bool has_tray;
};

struct Run {
  double tray_ms = -1;
  double painted_ms = -1;
};

struct Probe {
  double first_mapped_ms = -1;   // after --autostart, the first hot-key show
  double first_painted_ms = -1;
  std::vector<double> reshown_ms;  // later shows, nothing changed meanwhile
  double after_captures_ms = -1;   // shown after 200 captures made while hidden
  double native_kib = 0;
  std::vector<std::pair<std::string, double>> helpers;
};

// A process with folders of its own under `root`: no data folder, the home
// folder and its caches (fonts, web view) kept from the warm-up run, as on a
// user's machine.
class Started {
 public:
  Started(const char* binary, const fs::path& root, std::vector<const char*> args = {}) {
    fs::remove_all(root / "data");
    fs::remove_all(root / "run");
    for (const char* dir : {"home", "data", "config", "cache", "run"}) fs::create_directories(root / dir);
    fs::permissions(root / "run", fs::perms::owner_all);
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    for (const auto& [name, dir] : {std::pair{"HOME", "home"}, {"XDG_DATA_HOME", "data"},
                                    {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"},
                                    {"XDG_RUNTIME_DIR", "run"}}) {
      g_subprocess_launcher_setenv(launcher, name, (root / dir).c_str(), TRUE);
    }
    std::vector<const char*> argv{binary};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    start = Clock::now();
    process = g_subprocess_launcher_spawnv(launcher, argv.data(), nullptr);
    g_object_unref(launcher);
  }
  ~Started() {
    if (process == nullptr) return;
    g_subprocess_force_exit(process);
    g_subprocess_wait(process, nullptr, nullptr);
    g_object_unref(process);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  pid_t pid() const { return std::stoi(g_subprocess_get_identifier(process)); }

  Clock::time_point start;
  GSubprocess* process = nullptr;
};

Run measure(const Program& program, const fs::path& root) {
  std::optional<qv::testing_support::FakeStatusWatcher> watcher;
  if (program.has_tray) watcher.emplace();
  Run run;
  Started started(program.binary, root);
  if (started.process == nullptr) return run;
  spin_until([&] {
    if (run.tray_ms < 0 && watcher && !watcher->item().empty()) run.tray_ms = ms_since(started.start);
    if (run.painted_ms < 0 && painted(shown_window(program.title))) run.painted_ms = ms_since(started.start);
    return (run.tray_ms >= 0 || !watcher) && run.painted_ms >= 0;
  }, std::chrono::seconds(20));
  return run;
}

bool rows_stored(const fs::path& root, int count) {
  const std::string rows = fmt::format("sqlite3 {} 'SELECT COUNT(*) FROM clipboard_history' | grep -qx {}",
                                       (root / "data" / "Quorvik" / "quorvik.db").string(), count);
  return std::system(rows.c_str()) == 0;
}

// Hot key to the panel showing, mapped and painted, after a start at login.
Probe probe_autostart(const char* binary, const fs::path& root) {
  Probe probe;
  qv::testing_support::FakeStatusWatcher watcher;
  Started started(binary, root, {"--autostart"});
  if (started.process == nullptr) return probe;
  spin_until([&] { return !watcher.item().empty(); }, std::chrono::seconds(20));
  qv::testing_support::spin_for(std::chrono::seconds(3));  // The page has loaded and settled, if it loads.
  const Clock::time_point press = Clock::now();
  press_hot_key();
  spin_until([&] {
    const unsigned long xid = shown_panel();
    if (xid != 0 && probe.first_mapped_ms < 0) probe.first_mapped_ms = ms_since(press);
    if (painted(xid)) probe.first_painted_ms = ms_since(press);
    return probe.first_painted_ms >= 0;
  }, std::chrono::seconds(20));
  return probe;
}

// Later shows and memory, on a normal start.
void probe_shown(const char* binary, const fs::path& root, Probe& probe) {
  Started started(binary, root);
  if (started.process == nullptr) return;
  spin_until([] { return painted(shown_panel()); }, std::chrono::seconds(20));
  qv::testing_support::spin_for(std::chrono::seconds(3));  // Idle: the page has settled.
  probe.native_kib = private_kib(started.pid());
  for (pid_t child : children_of(started.pid())) {
    probe.helpers.emplace_back(command_name(child), private_kib(child));
  }

  for (int i = 0; i < 5; ++i) {
    press_hot_key();
    spin_until([] { return shown_panel() == 0; });
    qv::testing_support::spin_for(std::chrono::milliseconds(500));
    const Clock::time_point press = Clock::now();
    press_hot_key();
    if (spin_until([] { return painted(shown_panel()); })) probe.reshown_ms.push_back(ms_since(press));
    qv::testing_support::spin_for(std::chrono::milliseconds(300));
  }

  // Hide, copy 200 texts, show again: to the window showing other pixels than before the hide.
  const std::string before = pixels_of(shown_panel());
  press_hot_key();
  spin_until([] { return shown_panel() == 0; });
  for (int i = 0; i < 200; ++i) {
    shell(fmt::format("printf 'hidden capture {:03}' | xclip -selection clipboard -i", i));
    qv::testing_support::spin_for(std::chrono::milliseconds(20));
  }
  spin_until([&] { return rows_stored(root, 200); }, std::chrono::seconds(20));
  qv::testing_support::spin_for(std::chrono::seconds(1));
  const Clock::time_point show = Clock::now();
  press_hot_key();
  spin_until([&] {
    const unsigned long shown = shown_panel();
    if (shown == 0) return false;
    const std::string now = pixels_of(shown);
    return !now.empty() && now != before;
  }, std::chrono::seconds(10));
  probe.after_captures_ms = ms_since(show);
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

std::string ratio(double value, double base) {
  return value > 0 && base > 0 ? fmt::format("{:.2f}", value / base) : std::string("-");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "usage: %s <quorvik binary> <minimal_webkit binary> [runs], inside a desktop session\n",
                 argv[0]);
    return 2;
  }
  const Program quorvik{argv[1], "Quorvik", true};
  const Program minimal{argv[2], "Minimal WebKit", false};
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  const fs::path root = fs::temp_directory_path() / fmt::format("quorvik-bench-{}", getpid());
  std::vector<double> tray, painted_q, painted_m;
  // Warm-up: fills the caches in the fresh home folder.
  measure(minimal, root);
  measure(quorvik, root);
  for (int i = 0; i < runs; ++i) {
    const Run m = measure(minimal, root);
    const Run q = measure(quorvik, root);
    painted_m.push_back(m.painted_ms);
    painted_q.push_back(q.painted_ms);
    tray.push_back(q.tray_ms);
  }
  Probe probe = probe_autostart(quorvik.binary, root);
  probe_shown(quorvik.binary, root, probe);
  fs::remove_all(root);

  const double q_ms = median(painted_q), m_ms = median(painted_m), tray_ms = median(tray);
  std::printf("minimal WebKit program, start to painted: %7.1f ms (the base of the ratios)\n", m_ms);
  std::printf("start to panel painted:                   %7.1f ms (ratio %s, goal <= 1.15)\n", q_ms,
              ratio(q_ms, m_ms).c_str());
  std::printf("start to tray and hot key ready:          %7.1f ms (ratio %s)\n", tray_ms, ratio(tray_ms, m_ms).c_str());
  std::printf("first show after --autostart, mapped:     %7.1f ms\n", probe.first_mapped_ms);
  std::printf("first show after --autostart, painted:    %7.1f ms (ratio %s)\n", probe.first_painted_ms,
              ratio(probe.first_painted_ms, m_ms).c_str());
  std::printf("later shows, painted:                     %7.1f ms (median of %zu, goal <= 20 ms)\n",
              median(probe.reshown_ms), probe.reshown_ms.size());
  std::printf("shown after 200 hidden captures, new list: %6.1f ms\n", probe.after_captures_ms);
  std::printf("idle private memory, native:              %7.1f MiB\n", probe.native_kib / 1024.0);
  for (const auto& [name, kib] : probe.helpers) {
    std::printf("idle private memory, %-19s %7.1f MiB\n", (name + ":").c_str(), kib / 1024.0);
  }
  std::printf("(median of %d runs each, alternating; WEBKIT_DISABLE_DMABUF_RENDERER: %s; load average %s)\n", runs,
              g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") ? g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") : "unset",
              load_average().c_str());
  return 0;
}
