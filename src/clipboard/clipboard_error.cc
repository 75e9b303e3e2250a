/*
 * Turns failed system calls and clipboard steps into display text. SysError builds its message
 * from the code and the port's text when it is created, so showing it later needs no port.
 * ClipboardError keeps only its kind and cause, and fills in the form for that kind when message()
 * is called.
 */
#include "clipboard/clipboard_error.h"

#include <fmt/format.h>

#include "base/error_form.h"
#include "base/system_words.h"
#include "clipboard/clipboard_port.h"

namespace qv {
namespace {

using Kind = ClipboardError::Kind;
using namespace fmt::literals;
using Cause = decltype("cause"_a = std::string_view());  // the system failure's display form
using Clipboard = decltype("clipboard"_a = std::string_view());  // the system's clipboard, as its name reads

// The rows follow the enum's order and end with kWrite. ThreadGone's form has no {cause}, since
// that kind carries none.
constexpr ErrorForms<Kind::kWrite, Cause, Clipboard> kForms{{{
    {Kind::kListenerInit, "ListenerInit", "clipboard",
     "cannot register the clipboard format listener: {cause}"},
    {Kind::kThreadStart, "ThreadStart", "clipboard", "cannot start the clipboard listener thread: {cause}"},
    {Kind::kThreadGone, "ThreadGone", "clipboard",
     "the clipboard listener thread stopped before reporting its state"},
    {Kind::kEventLoop, "EventLoop", "clipboard", "cannot receive clipboard update events: {cause}"},
    {Kind::kOpen, "Open", "clipboard", "cannot open {clipboard}: {cause}"},
    {Kind::kRead, "Read", "clipboard", "cannot read Unicode text from the clipboard: {cause}"},
    {Kind::kWrite, "Write", "clipboard", "cannot write Unicode text to the clipboard: {cause}"},
}}};

// System texts are converted into a 256-byte buffer; a longer one does not fit.
constexpr std::size_t kSystemTextBytes = 256;

// Without a system text, code 0 still reads as "Success". A text over 256 bytes is replaced whole,
// not cut, and its line break counts towards that size.
std::string system_text_for(std::int32_t code, const std::optional<std::string>& raw) {
  if (!raw) return code == 0 ? "Success" : "Operation failed";
  if (raw->size() > kSystemTextBytes) return "<Truncated>";
  // System texts end with a line break; keep the first line only.
  std::string_view text = *raw;
  // The explicit length 2 keeps the NUL in the search set. "Access is denied.\r\n" becomes "Access
  // is denied."; with neither NUL nor CR present, the whole text stays.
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

std::string ClipboardError::message() const {
  std::string cause;
  if (sys_) {
    cause = sys_->display();
  } else if (kind_ == Kind::kThreadStart) {
    cause = io_error_display(io_);
  }
  // Cause only views the local string, which must therefore live until format returns.
  return kForms.format(kind_, Cause(cause), Clipboard(system_words().clipboard));
}

std::string_view ClipboardError::kind_name() const { return kForms[kind_].name; }

std::string_view ClipboardError::page_kind() const { return kForms[kind_].page_kind; }

}  // namespace qv
