// Pieces shared by the clipboard tests: a settable steady clock, an observer
// that records the history's changes, and the lines a test's own log file received.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/clock.h"
#include "clipboard/history_events.h"

namespace qv::clipboard_test {

class ManualSteadyClock final : public SteadyClock {
 public:
  SteadyTime now() const override { return SteadyTime{} + std::chrono::hours{1} + std::chrono::nanoseconds{ns_.load()}; }
  void advance(std::chrono::nanoseconds d) { ns_.fetch_add(d.count()); }

 private:
  std::atomic<std::int64_t> ns_{0};
};

// Records what the watcher and the sweeper report, from any thread.
class RecordingHistoryEvents final : public HistoryEvents {
 public:
  void entry_added(const StoredEntry& entry) override {
    std::lock_guard lock{mutex_};
    added_.push_back(entry);
    changed_.notify_all();
  }

  void entries_removed(std::span<const std::int64_t> ids) override {
    std::lock_guard lock{mutex_};
    removed_.emplace_back(ids.begin(), ids.end());
    changed_.notify_all();
  }

  std::vector<StoredEntry> added() {
    std::lock_guard lock{mutex_};
    return added_;
  }

  std::vector<std::vector<std::int64_t>> removed() {
    std::lock_guard lock{mutex_};
    return removed_;
  }

  // Waits until at least `count` reports of either kind arrived; false after `timeout`.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds{10}) {
    std::unique_lock lock{mutex_};
    return changed_.wait_for(lock, timeout, [&] { return added_.size() + removed_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<StoredEntry> added_;
  std::vector<std::vector<std::int64_t>> removed_;
};

// Throws from the first report of either kind, as a broken observer would,
// then passes every report on to `next`.
class FailingOnceHistoryEvents final : public HistoryEvents {
 public:
  explicit FailingOnceHistoryEvents(std::shared_ptr<HistoryEvents> next) : next_(std::move(next)) {}

  void entry_added(const StoredEntry& entry) override {
    fail_once();
    next_->entry_added(entry);
  }

  void entries_removed(std::span<const std::int64_t> ids) override {
    fail_once();
    next_->entries_removed(ids);
  }

 private:
  void fail_once() {
    if (!failed_.exchange(true)) throw std::runtime_error("observer out of order");
  }

  std::shared_ptr<HistoryEvents> next_;
  std::atomic<bool> failed_{false};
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
