/*
 * Checks that tasks handed to the loop from any thread run on the thread that calls run(), in the
 * order they were queued, and that run() returns the code given to quit(). Tasks queued before
 * run() wait for it, and once it has returned new ones are refused.
 */
#include "platform/windows/event_loop_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qv::win_shell {
namespace {

TEST(Win32EventLoopTest, RunsTasksFromAnyThreadOnTheMainThreadInOrder) {
  auto loop = Win32EventLoop::create();
  ASSERT_TRUE(loop) << loop.error().message;
  const DWORD main_thread = GetCurrentThreadId();
  // Needs no lock: only the tasks write it, on the main thread, and it is read after run() has
  // returned.
  std::vector<int> order;
  bool all_on_main = true;

  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE((*loop)->run_on_main([&, i] {
        all_on_main = all_on_main && GetCurrentThreadId() == main_thread;
        order.push_back(i);
      }));
    }
    // Quitting is queued as the last task, so the 100 before it have run by then.
    ASSERT_TRUE((*loop)->run_on_main([&] { (*loop)->quit(7); }));
  });
  EXPECT_EQ((*loop)->run(), 7);
  worker.join();

  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(all_on_main);
}

TEST(Win32EventLoopTest, QueuesEvenFromTheMainThreadAndRefusesOnceEnded) {
  auto loop = Win32EventLoop::create();
  ASSERT_TRUE(loop) << loop.error().message;
  std::vector<std::string> steps;
  ASSERT_TRUE((*loop)->run_on_main([&] {
    steps.push_back("outer");
    // Not run inside this call, but on a later turn of the loop.
    ASSERT_TRUE((*loop)->run_on_main([&] {
      steps.push_back("inner");
      (*loop)->quit(0);
    }));
    steps.push_back("outer done");
  }));
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ((*loop)->run(), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"outer", "outer done", "inner"}));

  auto late = (*loop)->run_on_main([] {});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "the event loop has ended");
}

// The worker may call quit before run() is entered; the code 3 has to come back either way.
TEST(Win32EventLoopTest, QuitFromAnotherThreadEndsTheLoopWithItsCode) {
  auto loop = Win32EventLoop::create();
  ASSERT_TRUE(loop) << loop.error().message;
  std::thread worker([&] { (*loop)->quit(3); });
  EXPECT_EQ((*loop)->run(), 3);
  worker.join();
}

}  // namespace
}  // namespace qv::win_shell
