// In-memory stand-ins for the shell's ports, with failure injection, for unit
// tests of the panel, tray, hot-key and bridge logic.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/event_loop.h"
#include "shell/hot_key_port.h"
#include "shell/launch_at_login.h"
#include "shell/page_port.h"
#include "shell/tray_port.h"
#include "shell/window_port.h"

namespace qv::fakes {

// A window that is hidden, shown or shown-and-minimised. Every operation is
// recorded; `fail_on` makes one of them fail with the shell text "<op> failed".
class FakeWindow final : public WindowPort {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}

  bool visible = false;
  bool minimized = false;
  bool focused = false;
  std::optional<std::string> fail_on;  // "is_visible", "is_minimized", "unminimize", "show", "set_focus", "hide"
  std::vector<std::string> calls;

  // WindowPort overrides:
  std::string_view label() const override { return label_; }
  ShellResult<bool> is_visible() override;
  ShellResult<bool> is_minimized() override;
  ShellResult<void> unminimize() override;
  ShellResult<void> show() override;
  ShellResult<void> set_focus() override;
  ShellResult<void> hide() override;

 private:
  std::optional<ShellError> failure(const char* op);
  std::string label_;
};

class FakeWindowHost final : public WindowHost {
 public:
  FakeWindow& add(std::string label);
  WindowPort* find_window(std::string_view label) override;

 private:
  std::map<std::string, FakeWindow, std::less<>> windows_;
};

// Tasks queue up until run_pending(); safe to post from any thread.
class FakeEventLoop final : public EventLoop {
 public:
  ShellResult<void> run_on_main(std::function<void()> task) override;
  void quit(int exit_code) override;
  // Runs queued tasks, including ones they queue, until none is left. Returns how many ran.
  int run_pending();
  std::optional<int> exit_code() const;
  // Makes later run_on_main calls fail, as after the loop has ended.
  void stop_accepting();

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_code_;
  bool accepting_ = true;
};

class FakeTray final : public TrayPort {
 public:
  std::optional<TraySpec> spec;
  std::optional<std::string> fail_with;
  ShellResult<void> create_tray(TraySpec s) override;
};

class FakeHotKeys final : public HotKeyPort {
 public:
  std::optional<std::string> refuse_with;
  std::optional<Shortcut> shortcut;
  HotKeyHandler handler;
  ShellResult<void> register_shortcut(const Shortcut& s, HotKeyHandler h) override;
};

class FakeLaunchAtLogin final : public LaunchAtLogin {
 public:
  bool registered = false;
  std::optional<std::string> fail_with;
  std::optional<std::string> enable_fails_with;  // enable() only
  int enable_calls = 0;
  std::expected<bool, std::string> enabled() override;
  std::expected<void, std::string> enable() override;
  std::expected<void, std::string> disable() override;
};

// Records what the bridge sends into the page.
class FakePageChannel final : public PageChannel {
 public:
  struct Settled {
    std::int64_t id;
    bool ok;
    std::string value;
    std::uint64_t mark;
  };
  std::vector<Settled> settled;
  std::vector<PageEvent> delivered;
  std::vector<std::size_t> batches;  // sizes of the deliver calls

  void settle(std::int64_t id, bool ok, std::string_view value, std::uint64_t mark) override;
  void deliver(std::span<const PageEvent> events) override;
};

}  // namespace qv::fakes
