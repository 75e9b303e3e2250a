/*
 * Carries clipboard reads, writes, format queries and change waits to Win32, reporting most
 * failures through a per-thread error code. A caller opens the clipboard, gets or sets data and
 * closes it on one thread, then asks for the last error on that same thread. Change watching runs
 * separately: a monitor owns a hidden window whose queued messages wake its wait, and it returns
 * its error codes directly instead of storing them. The monitor and its stop signal share the
 * window handle under a mutex, so another thread can end the wait even while the monitor is being
 * destroyed.
 */
#include "platform/windows/clipboard_win.h"

#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "base/wide_text.h"
#include "platform/windows/win_handle.h"

namespace qv::win_shell {
namespace {

// The calling thread's last failure on the port, kept apart from GetLastError,
// which any later call (a sleep between retries) may overwrite.
thread_local std::int32_t t_last_error = 0;

// Returns false so that a method can record the code and report failure in one expression. It has
// to run straight after the failing call, before another Win32 call replaces the code. Success
// never clears the stored value, so it means something only after a failure.
bool failed() {
  t_last_error = static_cast<std::int32_t>(GetLastError());
  return false;
}


// The wait's stop: posts to the watcher window while it exists, and does
// nothing once the monitor has destroyed it (a handle value may be reused).
class WindowStopSignal final : public ClipboardStopSignal {
 public:
  explicit WindowStopSignal(HWND window) : window_(window) {}

  void post_stop() override {
    // Held across the post, so the window cannot be destroyed between the null check and the call.
    std::lock_guard lock(mutex_);
    if (window_ != nullptr) PostMessageW(window_, WM_CLIPBOARDUPDATE, 0, -1);
  }

  void forget_window() {
    std::lock_guard lock(mutex_);
    window_ = nullptr;
  }

 private:
  std::mutex mutex_;
  HWND window_;
};

class Win32ClipboardMonitor final : public ClipboardMonitor {
 public:
  // The signal reads window_ during initialisation, so window_ must stay declared before stop_.
  explicit Win32ClipboardMonitor(WindowHandle window)
      : window_(std::move(window)), stop_(std::make_shared<WindowStopSignal>(window_.get())) {}

  ~Win32ClipboardMonitor() override {
    // Comes first: a stop posted from another thread either finishes before this returns or finds
    // a null handle. The signal may outlive the monitor, since callers hold it through a shared
    // pointer.
    stop_->forget_window();
    RemoveClipboardFormatListener(window_.get());
  }

  Win32ClipboardMonitor(const Win32ClipboardMonitor&) = delete;
  Win32ClipboardMonitor& operator=(const Win32ClipboardMonitor&) = delete;

  // Blocks until a message arrives. Windows hands a thread only its own windows' messages, so this
  // must run on the thread that created the monitor.
  std::expected<Wake, std::int32_t> wait() override {
    MSG message{};
    const BOOL got = GetMessageW(&message, window_.get(), WM_CLIPBOARDUPDATE, WM_CLIPBOARDUPDATE);
    if (got == -1) return std::unexpected(static_cast<std::int32_t>(GetLastError()));
    // GetMessageW returns 0 for WM_QUIT, which passes the message filter, so a quitting thread
    // stops too.
    if (got == 0 || message.lParam == -1) return Wake::kStop;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return Wake::kUpdate;
  }

  std::shared_ptr<ClipboardStopSignal> stop_signal() override { return stop_; }

 private:
  WindowHandle window_;  // destroyed after the listener is removed
  std::shared_ptr<WindowStopSignal> stop_;
};

class Win32Clipboard final : public ClipboardPort {
 public:
  bool open() override { return OpenClipboard(nullptr) ? true : failed(); }

  bool close() override {
    const bool impersonated = ImpersonateAnonymousToken(GetCurrentThread());
    // The error code is taken before RevertToSelf can change it. The clipboard is closed even if
    // impersonation did not succeed.
    const bool closed = CloseClipboard() ? true : failed();
    if (impersonated) RevertToSelf();
    return closed;
  }

  bool is_format_available(ClipboardFormat format) override { return IsClipboardFormatAvailable(format); }

  std::optional<std::vector<std::byte>> get_data(ClipboardFormat format, std::size_t max_bytes) override {
    HANDLE data = GetClipboardData(format);
    if (data == nullptr) return no_data();
    const void* locked = GlobalLock(data);
    if (locked == nullptr) return no_data();
    // GlobalSize may exceed what the writer asked for, so the result can end with padding bytes. A
    // size equal to max_bytes is still accepted.
    const std::size_t size = GlobalSize(data);
    std::optional<std::vector<std::byte>> bytes;
    if (size <= max_bytes) {
      bytes.emplace(size);
      std::memcpy(bytes->data(), locked, size);
    }
    GlobalUnlock(data);
    if (!bytes) {
      // No system call failed here, so the code is set by hand; it is done after GlobalUnlock.
      t_last_error = ERROR_NOT_ENOUGH_MEMORY;
      return std::nullopt;
    }
    return bytes;
  }

  bool set_unicode_text(std::u16string_view units) override {
    // For two units this allocates (2 + 1) * 2 = 6 bytes and the copy fills 4, leaving the last
    // unit zero.
    GlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (units.size() + 1) * sizeof(char16_t)));
    if (!memory) return failed();
    void* locked = GlobalLock(memory.get());
    if (locked == nullptr) return failed();
    // Zero-filled, so the closing NUL unit is already there.
    std::memcpy(locked, units.data(), units.size() * sizeof(char16_t));
    GlobalUnlock(memory.get());
    EmptyClipboard();  // a failure here shows in SetClipboardData
    if (SetClipboardData(CF_UNICODETEXT, memory.get()) == nullptr) return failed();
    // Without the release, the handle's destructor would free memory that the clipboard now uses.
    memory.release();  // the clipboard owns the memory now
    return true;
  }

  ClipboardFormat register_format(std::string_view name) override {
    const std::wstring wide = to_wide(name);
    // Zero is never a registered format, so it stands for both an empty name and a refused
    // registration.
    return wide.empty() ? 0 : RegisterClipboardFormatW(wide.c_str());
  }

  std::uint32_t sequence_number() override { return GetClipboardSequenceNumber(); }

  std::int32_t last_error() override { return t_last_error; }

  std::optional<std::string> system_message(std::int32_t code) override {
    constexpr DWORD kUnits = 512;
    wchar_t buffer[kUnits] = {};
    // Inserts are ignored because no arguments are passed; placeholders such as %1 stay in the
    // text.
    DWORD written = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   static_cast<DWORD>(code), 0, buffer, kUnits, nullptr);
    if (written == 0) {
      const DWORD why = GetLastError();
      if (why == ERROR_MR_MID_NOT_FOUND) return runtime_text(code);
      if (why != ERROR_INSUFFICIENT_BUFFER) return std::string("Failed to format error into utf-8");
      written = kUnits;  // a message longer than the buffer: what it holds
    }
    std::string text = to_utf8(std::wstring_view(buffer, written));
    if (text.empty()) return std::nullopt;
    return text;
  }

  std::expected<std::unique_ptr<ClipboardMonitor>, std::int32_t> create_monitor() override {
    WindowHandle window(CreateWindowExW(0, L"STATIC", nullptr, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                        CW_USEDEFAULT, HWND_MESSAGE, nullptr, nullptr, nullptr));
    if (!window) return std::unexpected(static_cast<std::int32_t>(GetLastError()));
    if (AddClipboardFormatListener(window.get()) != TRUE) {
      return std::unexpected(static_cast<std::int32_t>(GetLastError()));  // read before the window goes
    }
    // From here the monitor owns the window; on the earlier returns the local handle destroys it.
    return std::make_unique<Win32ClipboardMonitor>(std::move(window));
  }

 private:
  static std::optional<std::vector<std::byte>> no_data() {
    failed();
    return std::nullopt;
  }

  // The C runtime's text for a code the system has no message for.
  static std::optional<std::string> runtime_text(std::int32_t code) {
    const char* text = std::strerror(code);
    if (text == nullptr) return std::nullopt;
    return std::string(text);
  }
};

}  // namespace

std::shared_ptr<ClipboardPort> make_win32_clipboard() { return std::make_shared<Win32Clipboard>(); }

}  // namespace qv::win_shell
