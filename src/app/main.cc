// The quorvik program: start-up, then the shell's event loop until the tray's
// "quit" (exit 0), a failed set-up or a shell that cannot be built (non-zero).
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "ai/openai.h"
#include "app/app_context.h"
#include "app/background.h"
#include "app/data_dir.h"
#include "app/page_assets.h"
#include "app/setup.h"
#include "base/path_text.h"
#include "base/try.h"
#include "commands/dispatcher.h"
#include "commands/page_json.h"
#include "log/log.h"
#include "platform/platform.h"
#include "shell/panel_window.h"
#include "storage/storage.h"

namespace qv {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// The OpenAI API over the system's HTTPS client. Tests point it at a server of their own, with
// that server's CA, through QUORVIK_OPENAI_BASE_URL and QUORVIK_OPENAI_CA_BUNDLE;
// a base address that is not https sends nothing. Its exchanges give up when
// `stop` is requested.
std::shared_ptr<const ai::OpenAiClient> openai_client(std::stop_token stop) {
  ai::OpenAiEnvironment environment =
      ai::openai_environment(std::getenv("QUORVIK_OPENAI_BASE_URL"), std::getenv("QUORVIK_OPENAI_CA_BUNDLE"));
  environment.service.stop = std::move(stop);
  return std::make_shared<const ai::OpenAiClient>(make_http(std::move(environment.ca_bundle)),
                                                  std::move(environment.service));
}

// Runs `work` on a new thread with an 8 MiB stack and waits for it.
bool run_on_context_thread(void (*work)(void*), void* data) {
  struct Call {
    void (*work)(void*);
    void* data;
  } call{work, data};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* p) -> void* {
        auto* c = static_cast<Call*>(p);
        c->work(c->data);
        return nullptr;
      },
      &call);
  pthread_attr_destroy(&attributes);
  return created == 0 && pthread_join(thread, nullptr) == 0;
}

std::string current_folder() {
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  return error ? std::string() : path_text(cwd);
}

int run(int argc, char** argv) {
  const std::vector<std::string> args = program_arguments(argc, argv);

  std::optional<AppContext> context;
  if (!run_on_context_thread([](void* out) { static_cast<std::optional<AppContext>*>(out)->emplace(generate_app_context()); },
                             &context)) {
    return 1;
  }
  EmbeddedPage page(context->assets, content_security_policy(*context));
  // Empty until set-up registers the commands on it; the bridge holds it from the start.
  commands::CommandDispatcher commands;

  // The shell calls these only from its event loop, after `shell` is set.
  Shell* shell = nullptr;
  LogNotices notices([](const AppNotice& notice) { log_notice(notice); });
  ShellConfig config;
  config.identifier = context->identifier;
  config.self = {args, current_folder()};
  config.launch_args = {std::string(kAutostartFlag)};
  config.window = context->window;
  config.assets = &page;
  config.commands = &commands;
  config.on_window_event = [&](WindowPort& window, WindowEvent& event) {
    if (shell != nullptr) handle_window_event(shell->windows(), notices, window, event);
  };
  config.on_second_start = [&](const SecondStart& start) {
    if (shell != nullptr) handle_second_start(shell->windows(), notices, start.args, start.cwd);
  };

  auto built = make_platform(std::move(config));
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().message.c_str());
    return 1;
  }
  if (const auto* handed = std::get_if<HandedOver>(&*built)) {
    if (handed->unreached) {
      if (auto folder = data_folder(roaming_data_folder())) process_log().init_folder(log_folder(*folder));
      log_notice(AppNotice::window_failed(handed->unreached->message));
    }
    return 0;
  }
  Platform platform = std::get<Platform>(std::move(*built));
  shell = platform.shell.get();
  ShellApp app{shell->windows(), shell->loop(), shell->tray(), shell->hot_keys(), notices, &context->default_icon};
  // The watcher and the sweeper report to the page through the shell's event sink; the shell outlives them.
  BackgroundServices background_services{platform.clipboard, std::make_shared<PageHistoryEvents>(shell->events()),
                                         commands, shell->windows(), shell->launch_at_login()};
  background_services.credentials = platform.credentials;
  // Quitting abandons the exchanges in flight: the dispatcher stops them as it goes.
  background_services.openai = openai_client(commands.stopping());
  // Destroyed before the shell, so the threads stop while the bridge they emit to exists.
  Background background;
  SetupServices services{
      app,
      shell->launch_at_login(),
      args,
      // Without a data folder logging stays off; set-up then fails on the same look-up.
      [] {
        if (auto folder = data_folder(roaming_data_folder())) process_log().init_folder(log_folder(*folder));
      },
      [](const AppNotice& notice) { log_notice(notice); },
      [] { return data_folder(roaming_data_folder()); },
      [](const std::filesystem::path& path) { return open_database(path); },
      [&](const std::shared_ptr<Storage>& storage) -> std::expected<void, std::string> {
        background = TRY(start_background(background_services, storage));
        return {};
      },
  };
  const int exit_code = shell->run([&] { return setup(services); });
  // The exchanges in flight give up and the queued requests are dropped, now,
  // while the loop their answers would go through still exists.
  commands.shut_down();
  // A text the program copied stays on the clipboard after it.
  platform.clipboard->keep_after_exit();
  return exit_code;
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) { return qv::run(argc, argv); }
