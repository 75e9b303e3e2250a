// The native side of the page bridge: runs a named command with its JSON arguments.
#pragma once

#include <expected>
#include <functional>
#include <string_view>

#include "base/json.h"

namespace qv {

// The answer to one page request: the command's JSON result, or its failure value
// (a JSON string for a plain message, an object for a structured failure).
using CommandReply = std::expected<Json, Json>;

// Called exactly once per request, possibly later and from another thread.
using ReplyFn = std::function<void(CommandReply)>;

class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  virtual void handle(std::string_view command, const Json& args, ReplyFn reply) = 0;
};

}  // namespace qv
