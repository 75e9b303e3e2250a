#include "clipboard/clipboard_error.h"

#include <fmt/format.h>

#include "clipboard/clipboard_port.h"

namespace qv {
namespace {

// System texts are converted into a 256-byte buffer; a longer one does not fit.
constexpr std::size_t kSystemTextBytes = 256;

std::string system_text_for(std::int32_t code, const std::optional<std::string>& raw) {
  if (!raw) return code == 0 ? "Success" : "Operation failed";
  if (raw->size() > kSystemTextBytes) return "<Truncated>";
  // System texts end with a line break; keep the first line only.
  std::string_view text = *raw;
  return std::string{text.substr(0, text.find_first_of(std::string_view{"\0\r", 2}))};
}

}  // namespace

std::string io_error_display(std::error_code error) {
  return fmt::format("{} (os error {})", error.message(), error.value());
}

SysError SysError::from_code(std::int32_t code, ClipboardPort& port) {
  return from_code(code, port.system_message(code));
}

SysError SysError::from_code(std::int32_t code, const std::optional<std::string>& system_text) {
  return SysError{code, fmt::format("{}({}): {}", "OSError", code, system_text_for(code, system_text))};
}

std::string SysError::display() const { return fmt::format("{} (os error {})", message_, code_); }

std::string SysError::debug() const {
  return fmt::format("SysError {{ code: {}, message: {:?} }}", code_, message_);
}

std::string ClipboardError::message() const {
  switch (kind_) {
    case Kind::kListenerInit:
      return fmt::format("cannot register the clipboard format listener: {}", sys_->display());
    case Kind::kThreadStart:
      return fmt::format("cannot start the clipboard listener thread: {}", io_error_display(io_));
    case Kind::kThreadGone:
      return "the clipboard listener thread stopped before reporting its state";
    case Kind::kEventLoop:
      return fmt::format("cannot receive clipboard update events: {}", sys_->display());
    case Kind::kOpen:
      return fmt::format("cannot open the Windows clipboard: {}", sys_->display());
    case Kind::kRead:
      return fmt::format("cannot read Unicode text from the clipboard: {}", sys_->display());
    case Kind::kWrite:
      return fmt::format("cannot write Unicode text to the clipboard: {}", sys_->display());
  }
  return {};
}

std::string_view ClipboardError::name() const {
  switch (kind_) {
    case Kind::kListenerInit: return "ListenerInit";
    case Kind::kThreadStart: return "ThreadStart";
    case Kind::kThreadGone: return "ThreadGone";
    case Kind::kEventLoop: return "EventLoop";
    case Kind::kOpen: return "Open";
    case Kind::kRead: return "Read";
    case Kind::kWrite: return "Write";
  }
  return {};
}

}  // namespace qv
