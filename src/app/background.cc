/*
 * Starts the threads behind the clipboard history and gives the page's commands the same storage,
 * clipboard access and pending-copy marker through shared pointers. Each started piece is kept in
 * a local Background, so an early return destroys whatever is already running.
 */
#include "app/background.h"

#include <utility>

#include "commands/command_context.h"
#include "commands/command_layer.h"

namespace qv {

std::expected<Background, std::string> start_background(BackgroundServices& services,
                                                        std::shared_ptr<Storage> storage) {
  Background state;
  state.storage = std::move(storage);
  state.clipboard = std::make_shared<ClipboardAccess>(services.clipboard);
  state.pending = std::make_shared<PendingCopy>();
  state.scrubber = start_scrubber(state.storage);

  auto watcher = services.start_watcher(WatcherContext{state.clipboard, services.events, state.pending,
                                                       state.storage, &services.steady_clock, services.log});
  // Only the scrubber runs at this point; its jthread is stopped and joined on return.
  if (!watcher) return std::unexpected(watcher.error().message());
  state.watcher = std::move(*watcher);
  auto sweeper = services.start_sweeper(SweeperContext{services.events, state.storage, services.log});
  // Returning destroys the watcher's thread, which stops and joins it.
  if (!sweeper) return std::unexpected(sweeper.error().message());
  state.sweeper = std::move(*sweeper);

  // Comes last because no later step can fail, so commands are registered only on a complete
  // start.
  commands::register_commands(
      services.commands,
      commands::CommandContext{state.storage, state.pending, state.clipboard, services.steady_clock, services.windows,
                               services.launch_at_login, services.credentials, services.openai});
  return state;
}

}  // namespace qv
