// Collects the replies of a CommandHandler for tests, from any thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/command_handler.h"

namespace qv::commands::testing {

struct Reply {
  CommandReply value;
  std::thread::id thread;
};

class Replies {
 public:
  ReplyFn collector() {
    return [this](CommandReply value) {
      // Notified under the lock: the waiter may destroy this object as soon
      // as it sees the reply, so nothing may touch it after the unlock.
      std::lock_guard lock(mutex_);
      replies_.push_back({std::move(value), std::this_thread::get_id()});
      arrived_.notify_all();
    };
  }

  // Waits for `count` replies. The limit only turns a hang into a failure.
  std::vector<Reply> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    const bool all = arrived_.wait_for(lock, std::chrono::seconds(20),
                                       [&] { return replies_.size() >= count; });
    EXPECT_TRUE(all) << "only " << replies_.size() << " of " << count << " replies arrived";
    return replies_;
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return replies_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Reply> replies_;
};

// Runs a request that answers on the calling thread and returns its one reply.
inline CommandReply call(CommandHandler& handler, std::string_view command, const Json& args) {
  Replies replies;
  handler.handle(command, args, replies.collector());
  EXPECT_EQ(replies.count(), 1u) << command << " did not answer exactly once";
  auto all = replies.wait_for(1);
  return all.empty() ? CommandReply(std::unexpected(Json("no reply"))) : all.front().value;
}

}  // namespace qv::commands::testing
