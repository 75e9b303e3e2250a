/*
 * Keeps the effects of shell operations in members that tests can set and read. Operations with an
 * injected error check it before they change the simulated state, so a failed call leaves that
 * state as it was. FakeEventLoop is the one class here that locks, and its tasks run only when
 * run_pending is called.
 */
#include "fakes/fake_shell.h"

namespace qv::fakes {

// Records the call before deciding, so a refused operation appears in calls too. An unset fail_on
// matches no name; a set one keeps failing that operation until the test changes it.
std::optional<ShellError> FakeWindow::failure(const char* op) {
  calls.emplace_back(op);
  if (fail_on == op) return ShellError{std::string(op) + " failed"};
  return std::nullopt;
}

ShellResult<bool> FakeWindow::is_visible() {
  if (auto e = failure("is_visible")) return std::unexpected(*e);
  return visible;
}

ShellResult<bool> FakeWindow::is_minimized() {
  if (auto e = failure("is_minimized")) return std::unexpected(*e);
  return minimized;
}

ShellResult<void> FakeWindow::unminimize() {
  if (auto e = failure("unminimize")) return std::unexpected(*e);
  minimized = false;
  return {};
}

ShellResult<void> FakeWindow::show() {
  if (auto e = failure("show")) return std::unexpected(*e);
  visible = true;
  return {};
}

ShellResult<void> FakeWindow::set_focus() {
  if (auto e = failure("set_focus")) return std::unexpected(*e);
  focused = true;
  return {};
}

ShellResult<void> FakeWindow::hide() {
  if (auto e = failure("hide")) return std::unexpected(*e);
  visible = false;
  // minimized is left alone, so a window hidden while minimised is still minimised after show(),
  // until unminimize() runs.
  focused = false;
  return {};
}

FakeWindow& FakeWindowHost::add(std::string label) {
  // Copied because label itself is moved into the window. For a label already present try_emplace
  // keeps the existing window and its flags. The returned reference stays valid as more windows
  // are added, since map nodes do not move.
  std::string key = label;
  return windows_.try_emplace(std::move(key), std::move(label)).first->second;
}

WindowPort* FakeWindowHost::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

ShellResult<void> FakeEventLoop::run_on_main(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (!accepting_) return std::unexpected(ShellError{"the event loop has ended"});
  tasks_.push_back(std::move(task));
  return {};
}

void FakeEventLoop::quit(int exit_code) {
  std::lock_guard lock(mutex_);
  exit_code_ = exit_code;
}

int FakeEventLoop::run_pending() {
  int ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs with the mutex released, since a task may call run_on_main or quit, which lock it
    // again. One queued task that queues one more gives a result of 2.
    task();
    ++ran;
  }
}

std::optional<int> FakeEventLoop::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

// Tasks already queued stay and still run in run_pending.
void FakeEventLoop::stop_accepting() {
  std::lock_guard lock(mutex_);
  accepting_ = false;
}

ShellResult<void> FakeTray::create_tray(TraySpec s) {
  if (fail_with) return std::unexpected(ShellError{*fail_with});
  spec = std::move(s);
  return {};
}

ShellResult<void> FakeHotKeys::register_shortcut(const Shortcut& s, HotKeyHandler h) {
  if (refuse_with) return std::unexpected(ShellError{*refuse_with});
  shortcut = s;
  handler = std::move(h);
  return {};
}

std::expected<bool, std::string> FakeLaunchAtLogin::enabled() {
  if (fail_with) return std::unexpected(*fail_with);
  return registered;
}

std::expected<void, std::string> FakeLaunchAtLogin::enable() {
  // Counted before the checks, so failed attempts count too; fail_with wins when both errors are
  // set.
  ++enable_calls;
  if (fail_with) return std::unexpected(*fail_with);
  if (enable_fails_with) return std::unexpected(*enable_fails_with);
  registered = true;
  return {};
}

std::expected<void, std::string> FakeLaunchAtLogin::disable() {
  if (fail_with) return std::unexpected(*fail_with);
  registered = false;
  return {};
}

void FakePageChannel::settle(std::int64_t id, bool ok, std::string_view value) {
  settled.push_back({id, ok, std::string(value)});
}

void FakePageChannel::deliver(std::string_view event, std::string_view payload) {
  delivered.emplace_back(std::string(event), std::string(payload));
}

void FakePageChannel::deliver_all(std::span<const std::pair<std::string, std::string>> events) {
  batches.push_back(events.size());
  delivered.insert(delivered.end(), events.begin(), events.end());
}

}  // namespace qv::fakes
