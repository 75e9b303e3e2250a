// File: commands/dispatcher.h
//
// CommandDispatcher: the CommandHandler that the page bridge calls. It finds a
// command by its exact name, reads the declared arguments (a refusal answers
// before the body runs), runs the body on the calling thread or on a worker,
// and turns the body's outcome into the reply. The body's error type picks
// the failure shape the page receives:
//   PlainError (or std::string) -> a plain message (a JSON string);
//   CommandError                -> its JSON object.
//
// Example:
//   dispatcher.add("toggle_pin", Runs::kOnCaller, std::tuple{IntegerArg{"id"}},
//                  [&](std::int64_t id) -> std::expected<Json, PlainError> { ... });
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.h"
#include "commands/arguments.h"
#include "commands/command_error.h"
#include "commands/worker_pool.h"
#include "shell/command_handler.h"

namespace qv::commands {

// Where a command's reading, body and reply happen.
enum class Runs {
  kOnCaller,    // inside handle(), on the bridge's (main) thread
  kOnWorker,    // as a task on the worker pool; handle() returns at once
  kOnExchange,  // as a task on the pool of those that wait on the network, so
                // that a stalled exchange never holds up the other commands
};

// Where one request of a command runs, chosen from its arguments before they are read.
using Route = std::function<Runs(const Json& args)>;

// The failure shapes, one overload each.
inline Json failure_json(PlainError error) { return Json(std::move(error.message)); }
// Falls back to a plain message with the JSON writer's error text when the
// object cannot be written (a message that is not valid UTF-8).
Json failure_json(const CommandError& error);

// A body's outcome as the page's reply; a unit result is null.
template <typename Result, typename Error>
CommandReply to_reply(std::expected<Result, Error> outcome) {
  if (!outcome) return std::unexpected(failure_json(std::move(outcome).error()));
  if constexpr (std::is_void_v<Result>) {
    return Json(nullptr);
  } else {
    return Json(std::move(*outcome));
  }
}

// A registered command as the page sees it: its name, its arguments in
// reading order, and whether its own failures are plain messages or objects
// (a refused argument is always a plain message).
struct CommandSignature {
  std::string name;
  std::vector<ArgumentSignature> args;
  bool object_failures;
};

template <typename E>
inline constexpr bool kObjectFailures = std::is_same_v<E, CommandError>;

class CommandDispatcher final : public CommandHandler {
 public:
  static constexpr std::size_t kDefaultWorkers = 4;
  // Exchanges in flight at once; each ends within its time-out.
  static constexpr std::size_t kMaxExchanges = 16;

  explicit CommandDispatcher(std::size_t workers = kDefaultWorkers, std::size_t exchanges = kMaxExchanges);
  // Shuts down.
  ~CommandDispatcher() override;

  // Requests the stop of stopping(), drops the queued requests unanswered and
  // joins the workers once their running commands return; requests that come
  // later for a worker are dropped too. For the end of the program, while
  // whatever the replies reach still exists. Later calls do nothing.
  void shut_down();

  // Stopped by shut_down(): the commands' network exchanges watch it, so that
  // ending the program never waits for a silent server.
  std::stop_token stopping() const { return stopping_.get_token(); }

  // Registers a command. `declared` lists its arguments in reading order;
  // `body` takes their values and returns std::expected<Result, Error>.
  // Call on the thread that calls handle(); a command registered later is
  // found from then on, and requests already queued are not disturbed.
  template <typename... Args, typename Body>
  void add(std::string_view name, Runs runs, std::tuple<Args...> declared, Body body) {
    add(name, Route([runs](const Json&) { return runs; }), std::move(declared), std::move(body));
  }

  template <typename... Args, typename Body>
  void add(std::string_view name, Route route, std::tuple<Args...> declared, Body body) {
    using Outcome = std::invoke_result_t<Body&, typename Args::Value...>;
    CommandSignature signature{std::string(name),
                               std::apply([](const auto&... arg) { return std::vector<ArgumentSignature>{signature_of(arg)...}; },
                                          declared),
                               kObjectFailures<typename Outcome::error_type>};
    add_command(std::move(signature), std::move(route),
                [command = std::string(name), declared, body = std::move(body)](
                    const Json& args) -> CommandReply {
                  auto values = read_arguments(command, args, declared);
                  if (!values) return std::unexpected(std::move(values).error());
                  return to_reply(std::apply(body, std::move(*values)));
                });
  }

  template <typename Body>
  void add(std::string_view name, Runs runs, Body body) {
    add(name, runs, std::tuple<>{}, std::move(body));
  }

  // Answers through `reply` exactly once: at once for an unknown name or a
  // command that runs on the caller, later from a worker thread otherwise.
  void handle(std::string_view command, const Json& args, ReplyFn reply) override;

  // Every registered command, by name.
  [[nodiscard]] std::vector<CommandSignature> signatures() const;

 private:
  using Run = std::function<CommandReply(const Json& args)>;
  struct Command {
    Route route;
    Run run;
    CommandSignature signature;
  };

  void add_command(CommandSignature signature, Route route, Run run);

  std::map<std::string, Command, std::less<>> commands_;
  std::stop_source stopping_;
  // Last, so running tasks finish while the commands they run still exist.
  WorkerPool pool_;
  WorkerPool exchanges_;
};

}  // namespace qv::commands
