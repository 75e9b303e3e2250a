#include "commands/dispatcher.h"

#include <fmt/format.h>

#include "base/secret_memory.h"

#include <cassert>
#include <exception>

namespace qv::commands {
namespace {

// A body that throws (out of memory on a huge list, say) still gets its one
// answer, and a worker thread never ends the process.
CommandReply run_guarded(const std::function<CommandReply(const Json&)>& run, const Json& args) {
  try {
    return run(args);
  } catch (const std::exception& error) {
    return std::unexpected(Json(error.what()));
  }
}

}  // namespace

Json failure_json(const CommandError& error) {
  Json object = error.to_json();
  try {
    (void)object.dump();
  } catch (const Json::exception& writer_error) {
    return Json(writer_error.what());
  }
  return object;
}

CommandDispatcher::CommandDispatcher(std::size_t workers, std::size_t exchanges)
    : pool_(workers), exchanges_(exchanges) {}

CommandDispatcher::~CommandDispatcher() { shut_down(); }

void CommandDispatcher::shut_down() {
  stopping_.request_stop();
  pool_.shut_down();
  exchanges_.shut_down();
}

void CommandDispatcher::add_command(CommandSignature signature, Route route, Run run) {
  std::string name = signature.name;
  [[maybe_unused]] const bool added =
      commands_.try_emplace(std::move(name), Command{std::move(route), std::move(run), std::move(signature)}).second;
  assert(added && "a command name is registered twice");
}

std::vector<CommandSignature> CommandDispatcher::signatures() const {
  std::vector<CommandSignature> all;
  all.reserve(commands_.size());
  for (const auto& [name, command] : commands_) all.push_back(command.signature);
  return all;
}

void CommandDispatcher::handle(std::string_view command, const Json& args, ReplyFn reply) {
  const auto found = commands_.find(command);
  if (found == commands_.end()) {
    reply(std::unexpected(Json(fmt::format("Command {} not found", command))));
    return;
  }
  const Command& target = found->second;
  const Runs runs = target.route(args);
  if (runs == Runs::kOnCaller) {
    reply(run_guarded(target.run, args));
    return;
  }
  // The task keeps a copy of its own, made without recursion: the page decides how deep its arguments nest.
  (runs == Runs::kOnExchange ? exchanges_ : pool_)
      .post([&target, args = copy_json(args), reply = std::move(reply)]() mutable {
        reply(run_guarded(target.run, args));
        // The arguments may carry the OpenAI key; this copy is the task's own.
        wipe_strings(args);
      });
}

}  // namespace qv::commands
