// File: platform/linux/clipboard_owner_x11.h
//
// Serves the text the program put on the X11 CLIPBOARD. An X11 selection lives
// only as long as its owner answers requests for it, so this owner has its own
// connection and its own thread: a busy toolkit thread, or the watcher reading
// the program's own copy, can never stall or deadlock it. It answers TARGETS,
// TIMESTAMP, UTF8_STRING, TEXT and STRING, sends texts above one chunk in
// increments (INCR), answers MULTIPLE, and serves until another program takes
// the clipboard or the owner is destroyed. At quit, keep_after_exit() makes the
// text outlive the program.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "platform/linux/clipboard_display_x11.h"

namespace qv::linux_shell {

class ClipboardOwner {
 public:
  [[nodiscard]]
  static std::expected<std::unique_ptr<ClipboardOwner>, std::int32_t> start(const std::string& display_name);
  ~ClipboardOwner();
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  // Takes the CLIPBOARD with a server timestamp and serves `utf8` from then on.
  // Safe from any thread; returns once the ownership is settled. 0 or an errno code.
  std::int32_t own(std::string utf8);

  // The program is ending: what we own on the CLIPBOARD stays available after
  // it, saved by a running clipboard manager (CLIPBOARD_MANAGER, SAVE_TARGETS)
  // or else served by a detached process of its own until another program
  // copies. Once, at the end; safe from any thread.
  void keep_after_exit();

 private:
  struct Server;
  ClipboardOwner(DisplayPtr display, UniqueFd wake_fd);
  void run();
  void wake();

  std::unique_ptr<Server> server_;  // touched only by the serving thread
  UniqueFd wake_fd_;

  std::mutex own_mutex_;  // one own() at a time
  std::mutex mutex_;
  std::condition_variable answered_;
  std::uint64_t last_request_id_ = 0;
  std::optional<std::pair<std::uint64_t, std::string>> request_;
  std::optional<std::pair<std::uint64_t, std::int32_t>> answer_;
  bool keep_requested_ = false;
  bool kept_ = false;
  bool quit_ = false;
  bool connection_lost_ = false;

  std::jthread thread_;
};

}  // namespace qv::linux_shell
