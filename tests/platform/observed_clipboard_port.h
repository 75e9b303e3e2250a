// A decorator for the real clipboard adapters' watcher tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "clipboard/clipboard_port.h"

namespace qv::clipboard_test {

// Passes everything to a real clipboard port, and counts how often the watcher comes
// back to its wait, so a test knows when an update has been handled.
class ObservedPort final : public ClipboardPort {
 public:
  explicit ObservedPort(std::shared_ptr<ClipboardPort> inner) : inner_(std::move(inner)) {}

  int waits() {
    std::lock_guard lock{mutex_};
    return waits_;
  }
  // Waits until the watcher has gone back to waiting after wait number `after`.
  bool wait_for_waits(int count, std::chrono::milliseconds timeout = std::chrono::seconds{15}) {
    std::unique_lock lock{mutex_};
    return changed_.wait_for(lock, timeout, [&] { return waits_ >= count; });
  }

  bool open() override { return inner_->open(); }
  bool close() override { return inner_->close(); }
  bool is_format_available(ClipboardFormat format) override { return inner_->is_format_available(format); }
  std::optional<std::vector<std::byte>> get_data(ClipboardFormat format, std::size_t max_bytes) override {
    return inner_->get_data(format, max_bytes);
  }
  bool set_unicode_text(std::u16string_view units) override { return inner_->set_unicode_text(units); }
  ClipboardFormat register_format(std::string_view name) override { return inner_->register_format(name); }
  std::uint32_t sequence_number() override { return inner_->sequence_number(); }
  std::int32_t last_error() override { return inner_->last_error(); }
  std::optional<std::string> system_message(std::int32_t code) override { return inner_->system_message(code); }
  std::expected<std::unique_ptr<ClipboardMonitor>, std::int32_t> create_monitor() override {
    auto monitor = inner_->create_monitor();
    if (!monitor) return std::unexpected(monitor.error());
    return std::make_unique<Monitor>(*this, std::move(*monitor));
  }

 private:
  class Monitor final : public ClipboardMonitor {
   public:
    Monitor(ObservedPort& port, std::unique_ptr<ClipboardMonitor> inner) : port_(port), inner_(std::move(inner)) {}
    std::expected<Wake, std::int32_t> wait() override {
      {
        std::lock_guard lock{port_.mutex_};
        ++port_.waits_;
        port_.changed_.notify_all();
      }
      return inner_->wait();
    }
    std::shared_ptr<ClipboardStopSignal> stop_signal() override { return inner_->stop_signal(); }

   private:
    ObservedPort& port_;
    std::unique_ptr<ClipboardMonitor> inner_;
  };

  std::shared_ptr<ClipboardPort> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int waits_ = 0;
};

}  // namespace qv::clipboard_test
