#include "commands/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "commands/dispatcher.h"
#include "commands/replies.h"

namespace qv::commands {
namespace {

using testing::Replies;

// Waits on a flag that the test raises; the limit only turns a hang into a failure.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return opened_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

TEST(WorkerCommandTest, AnswersLaterFromAWorkerThread) {
  Gate gate;
  std::atomic<int> runs = 0;
  Replies replies;  // outlives the workers that answer into it
  CommandDispatcher dispatcher(2);
  dispatcher.add("slow_echo", Runs::kOnWorker, std::tuple{StringArg{"key"}},
                 [&](std::string key) -> std::expected<Json, CommandError> {
                   ++runs;
                   if (!gate.wait()) return std::unexpected(CommandError{"test", "gate", {}});
                   return Json(key);
                 });

  dispatcher.handle("slow_echo", Json{{"key", "abc"}}, replies.collector());
  dispatcher.handle("slow_echo", Json{{"key", 7}}, replies.collector());
  // The refused request is answered by a worker too; the accepted one waits at the gate.
  const auto refused = replies.wait_for(1);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].value.error(),
            Json("invalid args `key` for command `slow_echo`: expected a string, found the integer 7"));
  EXPECT_NE(refused[0].thread, std::this_thread::get_id());

  gate.open();
  const auto all = replies.wait_for(2);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].value, CommandReply(Json("abc")));
  EXPECT_NE(all[1].thread, std::this_thread::get_id());
  EXPECT_EQ(runs, 1);
}

TEST(WorkerCommandTest, RequestsRunConcurrentlyAndEachIsAnsweredOnce) {
  constexpr int kRequests = 200;
  // Each task waits until two have started: with fewer than two running at
  // once, none would get past it.
  std::atomic<int> started = 0;
  Replies replies;
  CommandDispatcher dispatcher(4);
  dispatcher.add("meet", Runs::kOnWorker, std::tuple{IntegerArg{"id"}},
                 [&](std::int64_t id) -> std::expected<Json, std::string> {
                   ++started;
                   const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                   while (started < 2 && std::chrono::steady_clock::now() < limit) {
                     std::this_thread::yield();
                   }
                   if (started < 2) return std::unexpected("ran alone");
                   return Json(id);
                 });

  std::vector<std::jthread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int i = t; i < kRequests; i += 4) {
        dispatcher.handle("meet", Json{{"id", i}}, replies.collector());
      }
    });
  }
  callers.clear();

  const auto all = replies.wait_for(kRequests);
  std::set<std::int64_t> ids;
  for (const auto& reply : all) {
    ASSERT_TRUE(reply.value.has_value()) << reply.value.error();
    ids.insert(reply.value->get<std::int64_t>());
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kRequests));
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kRequests));
}

// Opens the gate when the task holding it is destroyed.
class OpensOnDrop {
 public:
  explicit OpensOnDrop(Gate& gate) : gate_(&gate) {}
  OpensOnDrop(OpensOnDrop&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
  OpensOnDrop& operator=(OpensOnDrop&&) = delete;
  ~OpensOnDrop() {
    if (gate_ != nullptr) gate_->open();
  }

 private:
  Gate* gate_;
};

// Going away waits for the running task only: the queued ones are destroyed
// unrun (the first of them releases the running one), and a task posted after
// a shut-down never runs.
TEST(WorkerPoolTest, AbandonsQueuedTasksWhenItGoesAway) {
  std::atomic<int> done = 0;
  auto kept = std::make_shared<int>(0);
  Gate started;
  Gate gate;
  {
    WorkerPool pool(1);
    pool.post([&] {
      started.open();
      if (gate.wait()) ++done;
    });
    pool.post([&, opener = OpensOnDrop(gate)] { ++done; });
    for (int i = 0; i < 50; ++i) pool.post([&, kept] { ++done; });
    ASSERT_TRUE(started.wait());
    pool.shut_down();
    pool.post([&, kept] { ++done; });
  }
  EXPECT_EQ(done, 1);
  EXPECT_EQ(kept.use_count(), 1) << "an abandoned task was kept";
}

// Workers start as tasks find none idle, up to the bound and no further.
TEST(WorkerPoolTest, StartsWorkersAsNeededUpToItsBound) {
  constexpr int kBound = 3;
  // Before the pool, so they outlive the workers it joins when it goes.
  std::atomic<int> running = 0;
  Gate all_started;
  Gate release;
  WorkerPool pool(kBound);
  EXPECT_EQ(pool.size(), 0u);
  for (int i = 0; i < kBound + 2; ++i) {
    pool.post([&] {
      if (++running == kBound) all_started.open();
      release.wait();
    });
  }
  ASSERT_TRUE(all_started.wait());
  EXPECT_EQ(pool.size(), static_cast<std::size_t>(kBound));
  release.open();
}

}  // namespace
}  // namespace qv::commands
