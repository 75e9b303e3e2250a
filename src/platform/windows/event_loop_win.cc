#include "platform/windows/event_loop_win.h"

#include <deque>
#include <mutex>

#include "platform/windows/win_window.h"

namespace qv::win_shell {
namespace {

constexpr UINT kRunTasks = WM_APP + 1;
constexpr UINT kQuit = WM_APP + 2;

}  // namespace

// Shared with nothing but the loop; the mutex guards the queue against the
// threads that post to it.
struct Win32EventLoop::State {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool ended = false;
  int exit_code = 0;
  std::unique_ptr<Win32Window> window;

  void run_tasks() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex);
      batch.swap(tasks);
    }
    // Tasks queued by these go into the next batch, with a message of their own.
    for (auto& task : batch) task();
  }
};

ShellResult<std::unique_ptr<Win32EventLoop>> Win32EventLoop::create() {
  std::unique_ptr<Win32EventLoop> loop(new Win32EventLoop());
  loop->state_ = std::make_shared<State>();
  State* raw = loop->state_.get();
  auto window = Win32Window::create(
      WindowSpec::message_window(L"QuorvikEventLoop"), [raw](UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == kRunTasks) {
          raw->run_tasks();
          return 0;
        }
        if (message == kQuit) {
          int code;
          {
            std::lock_guard lock(raw->mutex);
            code = raw->exit_code;
          }
          PostQuitMessage(code);
          return 0;
        }
        return std::nullopt;
      });
  if (!window) return std::unexpected(window.error());
  raw->window = std::move(*window);
  return loop;
}

Win32EventLoop::~Win32EventLoop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->ended = true;
    state_->tasks.clear();
  }
  state_->window.reset();
}

int Win32EventLoop::run() {
  MSG message{};
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(state_->mutex);
  state_->ended = true;
  dropped.swap(state_->tasks);
  // GetMessageW fails only on a bad argument; the loop cannot go on then.
  return got == 0 ? static_cast<int>(message.wParam) : 1;
}

ShellResult<void> Win32EventLoop::run_on_main(std::function<void()> task) {
  std::lock_guard lock(state_->mutex);
  if (state_->ended) return std::unexpected(ShellError{"the event loop has ended"});
  const bool first = state_->tasks.empty();
  state_->tasks.push_back(std::move(task));
  // One message serves everything queued until it is handled, which keeps the
  // thread's message queue (10,000 posts at most) far from full.
  if (first && !PostMessageW(state_->window->handle(), kRunTasks, 0, 0)) {
    state_->tasks.pop_back();
    return std::unexpected(last_os_error("cannot post to the main thread"));
  }
  return {};
}

void Win32EventLoop::quit(int exit_code) {
  std::lock_guard lock(state_->mutex);
  if (state_->ended) return;
  state_->exit_code = exit_code;
  // PostQuitMessage acts on the calling thread's queue, so the main thread
  // itself makes it.
  PostMessageW(state_->window->handle(), kQuit, 0, 0);
}

}  // namespace qv::win_shell
