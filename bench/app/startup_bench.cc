// Start-up figures of the real quorvik binary on the current X display and
// session bus (run it through bench/app/startup.sh):
//  - process start to tray ready (the StatusNotifierItem registers; the hot key
//    is grabbed right after, in the same turn of the loop);
//  - process start to panel painted (the shown window holds the page's pixels);
//  - private memory of the idle native process, and of the web view's helper
//    processes apart;
//  - hidden panel shown again after 200 captures made while it was hidden:
//    hot key to the window showing other pixels than before it was hidden
//    (the page drew the new list).
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/fake_status_watcher.h"
#include "platform/gtk_test_support.h"

// Xlib's macros clash with C++ names, so it comes last.
#include <gdk/gdkx.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qv::testing_support::spin_until;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The shown top-level window titled "Quorvik", or 0; asked of the X server
// directly, so polling stays light.
unsigned long shown_panel() {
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
      if (std::string_view(name) == "Quorvik") found = children[i];
    }
    if (name != nullptr) XFree(name);
  }
  if (children != nullptr) XFree(children);
  gdk_x11_display_error_trap_pop_ignored(gdk);
  return found;
}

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

struct Run {
  double tray_ms = -1;
  double painted_ms = -1;
  double reshown_ms = -1;
  double native_kib = 0;
  std::vector<std::pair<std::string, double>> helpers;
};

// Each run starts with no data folder; the home folder and its caches (fonts,
// web view) are kept from the warm-up run, as on a user's machine.
Run measure(const char* binary, const fs::path& root, bool probe_memory) {
  fs::remove_all(root / "data");
  fs::remove_all(root / "run");
  for (const char* dir : {"home", "data", "config", "cache", "run"}) fs::create_directories(root / dir);
  fs::permissions(root / "run", fs::perms::owner_all);
  qv::testing_support::FakeStatusWatcher watcher;

  GSubprocessLauncher* launcher = g_subprocess_launcher_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  for (const auto& [name, dir] : {std::pair{"HOME", "home"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"},
                                  {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "run"}}) {
    g_subprocess_launcher_setenv(launcher, name, (root / dir).c_str(), TRUE);
  }
  const char* argv[] = {binary, nullptr};
  Run run;
  const Clock::time_point start = Clock::now();
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv, nullptr);
  g_object_unref(launcher);
  if (process == nullptr) return run;

  spin_until([&] {
    if (run.tray_ms < 0 && !watcher.item().empty()) run.tray_ms = ms_since(start);
    if (run.painted_ms < 0) {
      const unsigned long xid = shown_panel();
      if (xid != 0 && colours_of(xid) > 20) run.painted_ms = ms_since(start);
    }
    return run.tray_ms >= 0 && run.painted_ms >= 0;
  }, std::chrono::seconds(20));

  if (probe_memory) {
    qv::testing_support::spin_for(std::chrono::seconds(3));  // Idle: the page has settled.
    const pid_t pid = std::stoi(g_subprocess_get_identifier(process));
    run.native_kib = private_kib(pid);
    for (pid_t child : children_of(pid)) run.helpers.emplace_back(command_name(child), private_kib(child));

    // Hide with the hot key, copy 200 texts, show with the hot key again.
    const unsigned long xid = shown_panel();
    const std::string before = pixels_of(xid);
    shell("xdotool key ctrl+alt+v");
    spin_until([] { return shown_panel() == 0; });
    for (int i = 0; i < 200; ++i) {
      shell(fmt::format("printf 'hidden capture {:03}' | xclip -selection clipboard -i", i));
      qv::testing_support::spin_for(std::chrono::milliseconds(20));
    }
    const std::string rows = fmt::format("sqlite3 {} 'SELECT COUNT(*) FROM clipboard_history' | grep -qx 200",
                                         (root / "data" / "Quorvik" / "quorvik.db").string());
    spin_until([&] { return std::system(rows.c_str()) == 0; }, std::chrono::seconds(20));
    qv::testing_support::spin_for(std::chrono::seconds(1));
    const Clock::time_point show = Clock::now();
    shell("xdotool key ctrl+alt+v");
    spin_until([&] {
      const unsigned long shown = shown_panel();
      if (shown == 0) return false;
      const std::string now = pixels_of(shown);
      return !now.empty() && now != before;
    }, std::chrono::seconds(10));
    run.reshown_ms = ms_since(show);
  }
  g_subprocess_force_exit(process);
  g_subprocess_wait(process, nullptr, nullptr);
  g_object_unref(process);
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "usage: %s <quorvik binary> [runs], inside a desktop session\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const fs::path root = fs::temp_directory_path() / fmt::format("quorvik-bench-{}", getpid());
  std::vector<double> tray, painted;
  Run last = measure(argv[1], root, false);  // Warm-up: fills the caches in the fresh home folder.
  for (int i = 0; i < runs; ++i) {
    last = measure(argv[1], root, i == runs - 1);
    tray.push_back(last.tray_ms);
    painted.push_back(last.painted_ms);
  }
  fs::remove_all(root);
  const double tray_ms = median(tray), painted_ms = median(painted);
  std::printf("start to tray and hot key ready: %7.1f ms (goal 100 ms, ratio %.2f)\n", tray_ms, tray_ms / 100.0);
  std::printf("start to panel painted:          %7.1f ms (goal 400 ms, ratio %.2f)\n", painted_ms, painted_ms / 400.0);
  std::printf("shown after 200 hidden captures: %7.1f ms (goal 50 ms, ratio %.2f; last run)\n", last.reshown_ms,
              last.reshown_ms / 50.0);
  std::printf("idle private memory, native:     %7.1f MiB (goal 20 MiB, ratio %.2f)\n", last.native_kib / 1024.0,
              last.native_kib / 1024.0 / 20.0);
  for (const auto& [name, kib] : last.helpers) {
    std::printf("idle private memory, %-12s %7.1f MiB (web view, reported apart)\n", (name + ":").c_str(), kib / 1024.0);
  }
  std::printf("(median of %d runs; WEBKIT_DISABLE_DMABUF_RENDERER given to the program: %s)\n", runs,
              g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") ? g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") : "unset");
  return 0;
}
