// File: clipboard/clipboard_error.h
//
// SysError: one failed system call, with the system's own text for its code.
// ClipboardError: the failure of one clipboard or watcher step, with a fixed text
// per kind around what it carries.
//
// Example:
//   ClipboardError e = ClipboardError::open(SysError::from_code(5, port));
//   e.message();  // "cannot open the X11 clipboard: OSError(5): Access is denied. (os error 5)"
//                 // (each system names its own clipboard: "the Windows clipboard")
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qv {

class ClipboardPort;

// An I/O error as the system shows it: its text followed by " (os error <code>)".
std::string io_error_display(std::error_code error);

class SysError {
 public:
  SysError(std::int32_t code, std::string message) : code_(code), message_(std::move(message)) {}

  // "OSError(code): <the system's text for code>", the text taken from the port.
  static SysError from_code(std::int32_t code, ClipboardPort& port);
  // The same from an already known system text (nullopt: the system has none).
  static SysError from_code(std::int32_t code, const std::optional<std::string>& system_text);

  std::int32_t code() const { return code_; }
  const std::string& message() const { return message_; }
  // The message followed by " (os error <code>)".
  std::string display() const;

  friend bool operator==(const SysError&, const SysError&) = default;

 private:
  std::int32_t code_;
  std::string message_;
};

class ClipboardError {
 public:
  enum class Kind : std::uint8_t {
    kListenerInit,
    kThreadStart,
    kThreadGone,
    kEventLoop,
    kOpen,
    kRead,
    kWrite,
  };

  static ClipboardError listener_init(SysError cause) { return {Kind::kListenerInit, std::move(cause)}; }
  static ClipboardError thread_start(std::error_code cause) { return ClipboardError{cause}; }
  static ClipboardError thread_gone() { return ClipboardError{Kind::kThreadGone, std::nullopt}; }
  static ClipboardError event_loop(SysError cause) { return {Kind::kEventLoop, std::move(cause)}; }
  static ClipboardError open(SysError cause) { return {Kind::kOpen, std::move(cause)}; }
  static ClipboardError read(SysError cause) { return {Kind::kRead, std::move(cause)}; }
  static ClipboardError write(SysError cause) { return {Kind::kWrite, std::move(cause)}; }

  Kind kind() const { return kind_; }
  // The carried system failure; absent for kThreadStart and kThreadGone.
  const std::optional<SysError>& sys_error() const { return sys_; }

  // The fixed text of the kind with the carried cause's display form.
  std::string message() const;
  // The kind's name as debug output shows it: "ListenerInit", ..., "Write".
  std::string_view kind_name() const;
  // The kind the page receives: "clipboard".
  std::string_view page_kind() const;

  friend bool operator==(const ClipboardError&, const ClipboardError&) = default;

 private:
  ClipboardError(Kind kind, std::optional<SysError> sys) : kind_(kind), sys_(std::move(sys)) {}
  explicit ClipboardError(std::error_code io) : kind_(Kind::kThreadStart), io_(io) {}

  Kind kind_;
  std::optional<SysError> sys_;
  std::error_code io_;
};

}  // namespace qv
