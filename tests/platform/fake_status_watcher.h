// A StatusNotifierWatcher for tests: owns the watcher's name on the session
// bus, from a connection and thread of its own (so it answers while the main
// thread waits on it), and remembers the item that registered last.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

typedef struct _GMainLoop GMainLoop;

namespace qv::testing_support {

class FakeStatusWatcher {
 public:
  FakeStatusWatcher();
  ~FakeStatusWatcher();
  FakeStatusWatcher(const FakeStatusWatcher&) = delete;
  FakeStatusWatcher& operator=(const FakeStatusWatcher&) = delete;

  // The bus name of the registered item; empty until one registers.
  std::string item();

 private:
  void serve();

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  std::string item_;
};

}  // namespace qv::testing_support
