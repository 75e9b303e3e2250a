// Pieces shared by the clipboard tests: a settable steady clock, an event sink
// that records, and the lines a test's own log file received.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/event_sink.h"
#include "base/json.h"
#include "clipboard/pending_copy.h"

namespace qv::clipboard_test {

class ManualSteadyClock final : public SteadyClock {
 public:
  SteadyTime now() const override { return SteadyTime{} + std::chrono::hours{1} + std::chrono::nanoseconds{ns_.load()}; }
  void advance(std::chrono::nanoseconds d) { ns_.fetch_add(d.count()); }

 private:
  std::atomic<std::int64_t> ns_{0};
};

class RecordingEventSink final : public EventSink {
 public:
  std::expected<void, std::string> emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock{mutex_};
    if (failing_) return std::unexpected(std::string{"the page is gone"});
    events_.emplace_back(std::string{event}, payload);
    changed_.notify_all();
    return {};
  }

  void set_failing(bool failing) {
    std::lock_guard lock{mutex_};
    failing_ = failing;
  }

  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard lock{mutex_};
    return events_;
  }

  // Waits until at least `count` events arrived; false after `timeout`.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds{10}) {
    std::unique_lock lock{mutex_};
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Json>> events_;
  bool failing_ = false;
};

// The lines of quorvik.log in `folder`, each without its time: "[target] message".
inline std::vector<std::string> log_lines(const std::filesystem::path& folder) {
  std::ifstream in{folder / "quorvik.log", std::ios::binary};
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t space = line.find(' ');
    lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return lines;
}

}  // namespace qv::clipboard_test
