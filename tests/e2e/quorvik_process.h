// The real quorvik binary, started on the test desktop with HOME and the XDG
// folders of its own, each run in a fresh temporary folder.
#pragma once

#include <gtk/gtk.h>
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
using testing_support::spin_until;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Removes the folder, waiting out the web view's helper processes: they outlive
// a killed program briefly and may still be writing into its cache folder.
inline void remove_folder(const fs::path& folder) {
  std::error_code error;
  spin_until([&] { return fs::remove_all(folder, error), !error; });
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

  fs::path data() const { return root_ / "data/Quorvik"; }
  fs::path log_file() const { return data() / "logs/quorvik.log"; }
  std::string log() const { return read_file(log_file()); }
  std::string errors() const { return read_file(root_ / "stderr.txt"); }
  const fs::path& root() const { return root_; }

  // An environment variable for the starts that follow.
  void set_env(std::string name, std::string value) { env_.emplace_back(std::move(name), std::move(value)); }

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

  bool started() {
    return spin_until([&] { return log().find("[app] started") != std::string::npos; });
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

// Each test starts from a desktop with no Quorvik window on it.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // The X server drops a killed client's windows and key grabs only when it
    // notices the closed connection.
    ASSERT_TRUE(spin_until([] {
      std::string out;
      testing_support::run_command("xdotool search --name ^Quorvik$", &out);
      return out.empty();
    }));
  }
};

}  // namespace qv::e2e
