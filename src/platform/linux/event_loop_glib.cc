#include "platform/linux/event_loop_glib.h"

#include <glib.h>

namespace qv::linux_shell {

GlibEventLoop::GlibEventLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {}

GlibEventLoop::~GlibEventLoop() { g_main_loop_unref(loop_); }

int GlibEventLoop::run() {
  g_main_loop_run(loop_);
  ended_.store(true);
  return exit_code_;
}

void queue_on_main_context(std::function<void()> task) {
  using Task = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

ShellResult<void> GlibEventLoop::run_on_main(std::function<void()> task) {
  if (ended_.load()) return std::unexpected(ShellError{"the event loop has ended"});
  // Always queued, even from the main thread: invoking directly could run the
  // task on a worker thread whenever the main thread does not hold the context.
  queue_on_main_context(std::move(task));
  return {};
}

void GlibEventLoop::quit(int exit_code) {
  exit_code_ = exit_code;
  g_main_loop_quit(loop_);
}

}  // namespace qv::linux_shell
