// The real quorvik binary, started on the test desktop with HOME and the XDG
// folders of its own, each run in a fresh temporary folder; and the other
// programs an end-to-end test runs beside it.
#pragma once

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/gtk_test_support.h"

namespace qv::e2e {

namespace fs = std::filesystem;
using testing_support::run_command;
using testing_support::spin_until;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The files below `folder` that hold `needle`, as UTF-8 or as UTF-16LE.
inline std::vector<fs::path> files_holding(const fs::path& folder, const std::string& needle) {
  std::string wide;
  for (char c : needle) wide += {c, '\0'};
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = read_file(entry.path());
    if (bytes.find(needle) != std::string::npos || bytes.find(wide) != std::string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// Removes the folder, waiting out the web view's helper processes: they outlive
// a killed program briefly and may still be writing into its cache folder.
inline void remove_folder(const fs::path& folder) {
  std::error_code error;
  spin_until([&] { return fs::remove_all(folder, error), !error; });
}

// A loopback port nobody listened on a moment ago, or 0.
inline int free_loopback_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// One run of the program with folders of its own.
class Quorvik {
 public:
  explicit Quorvik(std::string_view name) {
    root_ = fs::temp_directory_path() / fmt::format("quorvik-e2e-{}-{}", name, getpid());
    remove_folder(root_);
    for (const char* dir : {"home", "data", "config", "cache", "run"}) fs::create_directories(root_ / dir);
    chmod((root_ / "run").c_str(), 0700);
  }
  ~Quorvik() {
    // Wait for each kill to land: a process still dying keeps its hot-key grab,
    // its visible panel and its bus names, and would confuse the next test.
    for (GSubprocess* p : processes_) {
      g_subprocess_force_exit(p);
      g_subprocess_wait(p, nullptr, nullptr);
      g_object_unref(p);
    }
    remove_folder(root_);
  }
  Quorvik(const Quorvik&) = delete;
  Quorvik& operator=(const Quorvik&) = delete;

  const fs::path& root() const { return root_; }
  fs::path data() const { return root_ / "data/Quorvik"; }
  fs::path database() const { return data() / "quorvik.db"; }
  fs::path log_file() const { return data() / "logs/quorvik.log"; }
  fs::path autostart_entry() const { return root_ / "config/autostart/quorvik.desktop"; }
  std::string log() const { return read_file(log_file()); }
  std::string errors() const { return read_file(root_ / "stderr.txt"); }

  // What sqlite3 prints for a statement on the program's database.
  std::string sql(std::string_view statement) const {
    std::string out;
    run_command(fmt::format("sqlite3 {} \"{}\"", database().string(), statement), &out);
    return out;
  }

  // An environment variable for the starts that follow.
  void set_env(std::string name, std::string value) { env_.emplace_back(std::move(name), std::move(value)); }

  // The starts that follow serve the page to WebKit's remote inspector; the
  // loopback port it listens on (0 when none was free).
  int serve_inspector() {
    const int port = free_loopback_port();
    set_env("WEBKIT_INSPECTOR_HTTP_SERVER", fmt::format("127.0.0.1:{}", port));
    return port;
  }

  GSubprocess* start(std::vector<std::string> args = {}) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE);
    // A file, not a pipe: nobody reads a pipe here, and a full one would stall the program.
    g_subprocess_launcher_set_stderr_file_path(launcher, (root_ / "stderr.txt").c_str());
    g_subprocess_launcher_setenv(launcher, "HOME", (root_ / "home").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_DATA_HOME", (root_ / "data").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_CONFIG_HOME", (root_ / "config").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_CACHE_HOME", (root_ / "cache").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_RUNTIME_DIR", (root_ / "run").c_str(), TRUE);
    for (const auto& [name, value] : env_) g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
    std::vector<const char*> argv{QUORVIK_BINARY};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    g_object_unref(launcher);
    if (process == nullptr) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return nullptr;
    }
    processes_.push_back(process);
    return process;
  }

  // The last process started.
  GSubprocess* process() const { return processes_.empty() ? nullptr : processes_.back(); }

  bool started() {
    return spin_until([&] { return log().find("[app] started") != std::string::npos; });
  }

  // How many starts the log records.
  std::size_t start_lines() const {
    const std::string text = log();
    std::size_t count = 0;
    for (std::size_t at = text.find("[app] started"); at != std::string::npos; at = text.find("[app] started", at + 1)) {
      ++count;
    }
    return count;
  }

  // Whether a running instance still serves these folders: a second start
  // hands over to it and ends with 0, where it would start on its own otherwise.
  bool hands_over_a_second_start() {
    const std::size_t starts = start_lines();
    GSubprocess* second = start({"--autostart"});
    return second != nullptr && exited(second) && g_subprocess_get_if_exited(second) &&
           g_subprocess_get_exit_status(second) == 0 && start_lines() == starts;
  }

  static bool exited(GSubprocess* process, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    bool done = false;
    g_subprocess_wait_async(
        process, nullptr, [](GObject*, GAsyncResult*, gpointer d) { *static_cast<bool*>(d) = true; }, &done);
    return spin_until([&] { return done; }, limit);
  }

 private:
  fs::path root_;
  std::vector<std::pair<std::string, std::string>> env_;
  std::vector<GSubprocess*> processes_;
};

// Another program's copy: xclip owns the clipboard until the copier is gone
// or someone else copies.
class Copier {
 public:
  explicit Copier(std::string_view text) : process_(start_xclip()) {
    if (process_ == nullptr) return;
    GOutputStream* in = g_subprocess_get_stdin_pipe(process_.get());
    g_output_stream_write_all(in, text.data(), text.size(), nullptr, nullptr, nullptr);
    g_output_stream_close(in, nullptr, nullptr);
  }
  explicit operator bool() const { return process_ != nullptr; }

 private:
  static testing_support::ScopedProcess start_xclip() {
    const char* argv[] = {"xclip", "-quiet", "-selection", "clipboard", "-i", nullptr};
    return testing_support::start_helper(
        argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                            G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  }

  testing_support::ScopedProcess process_;
};

// Each test starts from a desktop with no Quorvik window on it.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // The X server drops a killed client's windows and key grabs only when it
    // notices the closed connection.
    ASSERT_TRUE(spin_until([] {
      std::string out;
      run_command("xdotool search --name ^Quorvik$", &out);
      return out.empty();
    }));
  }
};

}  // namespace qv::e2e
