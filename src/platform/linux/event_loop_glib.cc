#include "platform/linux/event_loop_glib.h"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>

namespace qv::linux_shell {

namespace {

struct SignalQuit {
  GlibEventLoop* loop;
  int signal;
};

}  // namespace

GlibEventLoop::GlibEventLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {}

GlibEventLoop::~GlibEventLoop() = default;

int GlibEventLoop::run() {
  // A log-out or a shutdown ends the program with these: it then ends as
  // after a quit (deleted text scrubbed from the files, the threads stopped),
  // with the status a death by the signal would have given. GLib turns the
  // signal into an event of this loop, so no work happens inside a handler.
  // The sources stay until the loop object goes, so a repeated signal never
  // cuts the clean-up short.
  if (signal_sources_.empty()) {
    for (int signal : {SIGHUP, SIGINT, SIGTERM}) {
      signal_sources_.emplace_back(g_unix_signal_add_full(
          G_PRIORITY_HIGH, signal,
          [](gpointer data) -> gboolean {
            const auto* quit = static_cast<SignalQuit*>(data);
            quit->loop->quit(128 + quit->signal);
            return G_SOURCE_CONTINUE;
          },
          new SignalQuit{this, signal}, [](gpointer data) { delete static_cast<SignalQuit*>(data); }));
    }
  }
  g_main_loop_run(loop_.get());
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
  g_main_loop_quit(loop_.get());
}

}  // namespace qv::linux_shell
