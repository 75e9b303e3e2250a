// File: platform/linux/clipboard_monitor_x11.h
//
// The watcher's listener on X11: its own connection, asking XFixes for every
// change of the CLIPBOARD owner (a new copy, the program's own copies included,
// or an owner that went away). The blocking wait is poll() on that connection and
// on an eventfd that the stop signal writes. Each owner change moves the shared
// sequence counter on, so the number the watcher reads after a wake is new.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "clipboard/clipboard_port.h"
#include "platform/linux/clipboard_display_x11.h"

namespace qv::linux_shell {

// Counts CLIPBOARD owner changes; starts at 1 and skips 0 when it wraps, so it
// is never 0 while the display is reachable. Only a live monitor moves it on.
class SequenceCounter {
 public:
  std::uint32_t value() const { return value_.load(std::memory_order_acquire); }
  void advance() {
    std::uint32_t next = value_.load(std::memory_order_relaxed) + 1;
    value_.store(next == 0 ? 1 : next, std::memory_order_release);
  }
  // Whether a monitor is counting, so an unchanged value means unchanged content.
  bool counting() const { return monitors_.load(std::memory_order_acquire) > 0; }
  void monitor_started() { monitors_.fetch_add(1, std::memory_order_acq_rel); }
  void monitor_stopped() { monitors_.fetch_sub(1, std::memory_order_acq_rel); }

 private:
  std::atomic<std::uint32_t> value_{1};
  std::atomic<int> monitors_{0};
};

class ClipboardMonitorX11 final : public ClipboardMonitor {
 public:
  [[nodiscard]] static std::expected<std::unique_ptr<ClipboardMonitorX11>, std::int32_t> create(
      const std::string& display_name, std::shared_ptr<SequenceCounter> sequence);

  ~ClipboardMonitorX11() override;
  ClipboardMonitorX11(const ClipboardMonitorX11&) = delete;
  ClipboardMonitorX11& operator=(const ClipboardMonitorX11&) = delete;

  // ClipboardMonitor overrides:
  [[nodiscard]] std::expected<Wake, std::int32_t> wait() override;
  std::shared_ptr<ClipboardStopSignal> stop_signal() override;

 private:
  class EventFdStopSignal;
  ClipboardMonitorX11(DisplayPtr display, int xfixes_event_base, std::shared_ptr<EventFdStopSignal> stop,
                      std::shared_ptr<SequenceCounter> sequence);
  // Takes every queued event; true when one of them was an owner change.
  bool take_owner_changes();

  DisplayPtr display_;
  int xfixes_event_base_;
  std::shared_ptr<EventFdStopSignal> stop_;
  std::shared_ptr<SequenceCounter> sequence_;
};

}  // namespace qv::linux_shell
