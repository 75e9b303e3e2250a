#include "platform/windows/single_instance_win.h"

#include <fmt/format.h>

namespace qv::win_shell {
namespace {

// Marks our hand-overs among whatever else WM_COPYDATA may bring.
constexpr ULONG_PTR kHandOverTag = 0x51564B31;  // "QVK1"
// Far above any real command line (32,767 units), so a bigger one is not ours.
constexpr DWORD kMaxHandOverBytes = 1 << 20;

ShellResult<SingleInstancePort::Role> hand_over(const std::wstring& class_name, const std::wstring& window_name,
                                                const SecondStart& self, ForegroundGrant grant) {
  HWND running = nullptr;
  for (DWORD waited = 0;; waited += 50) {
    running = FindWindowExW(HWND_MESSAGE, nullptr, class_name.c_str(), window_name.c_str());
    if (running != nullptr || waited >= Win32SingleInstance::kFindTimeoutMs) break;
    Sleep(50);
  }
  if (running == nullptr) return std::unexpected(ShellError{"the running instance has no window to hand this start to"});

  // Windows lets only the foreground process give the foreground away; the
  // running instance can focus its panel only with this process's leave.
  DWORD running_process = 0;
  if (GetWindowThreadProcessId(running, &running_process) != 0 && grant != nullptr) grant(running_process);

  const std::string bytes = encode_second_start(self);
  COPYDATASTRUCT data{};
  data.dwData = kHandOverTag;
  data.cbData = static_cast<DWORD>(bytes.size());
  data.lpData = const_cast<char*>(bytes.data());
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG | SMTO_BLOCK,
                           Win32SingleInstance::kAnswerTimeoutMs, &answer)) {
    return std::unexpected(last_os_error("the running instance did not answer this start"));
  }
  if (answer != TRUE) return std::unexpected(ShellError{"the running instance did not take this start"});
  return SingleInstancePort::Role::kHandedOver;
}

}  // namespace

std::string encode_second_start(const SecondStart& start) {
  std::string bytes = start.cwd;
  bytes += '\0';
  for (const std::string& arg : start.args) {
    bytes += arg;
    bytes += '\0';
  }
  return bytes;
}

std::optional<SecondStart> decode_second_start(std::string_view bytes) {
  if (bytes.empty() || bytes.back() != '\0') return std::nullopt;
  SecondStart start;
  bool first = true;
  for (std::size_t begin = 0; begin < bytes.size();) {
    const std::size_t end = bytes.find('\0', begin);
    std::string part(bytes.substr(begin, end - begin));
    if (first) {
      start.cwd = std::move(part);
      first = false;
    } else {
      start.args.push_back(std::move(part));
    }
    begin = end + 1;
  }
  return start;
}

Win32SingleInstance::Win32SingleInstance(std::string identifier, ForegroundGrant grant)
    : identifier_(std::move(identifier)), grant_(grant) {}

Win32SingleInstance::~Win32SingleInstance() = default;

ShellResult<SingleInstancePort::Role> Win32SingleInstance::claim(const SecondStart& self, SecondStartHandler handler) {
  if (mutex_ != nullptr) return std::unexpected(ShellError{"this process has claimed the instance already"});
  // Names without a "Global\" prefix live in the user's session.
  const std::wstring mutex_name = to_wide(identifier_ + "-sim");
  class_name_ = to_wide(identifier_ + "-sic");
  const std::wstring window_name = to_wide(identifier_ + "-siw");

  KernelHandle mutex(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
  // A running instance started as administrator owns a mutex this start may
  // not open: it is running all the same.
  if (mutex == nullptr && GetLastError() != ERROR_ACCESS_DENIED) {
    return std::unexpected(last_os_error(fmt::format("cannot create the mutex {}-sim", identifier_)));
  }
  if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
    mutex.reset();
    auto handed = hand_over(class_name_, window_name, self, grant_);
    if (handed) return handed;
    // A second start never runs beside the first; what it could not say is logged.
    unreached_ = handed.error();
    return Role::kHandedOver;
  }
  mutex_ = std::move(mutex);

  handler_ = std::move(handler);
  WindowSpec spec = WindowSpec::message_window(class_name_.c_str());
  spec.title = window_name;
  auto window = Win32Window::create(spec, [this](UINT message, WPARAM, LPARAM lparam) { return on_message(message, lparam); });
  if (!window) return std::unexpected(window.error());
  window_ = std::move(*window);
  // An elevated instance would otherwise drop a later start's WM_COPYDATA,
  // which crosses integrity levels downwards.
  ChangeWindowMessageFilterEx(window_->handle(), WM_COPYDATA, MSGFLT_ALLOW, nullptr);
  return Role::kPrimary;
}

std::optional<LRESULT> Win32SingleInstance::on_message(UINT message, LPARAM lparam) {
  if (message != WM_COPYDATA) return std::nullopt;
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  if (data == nullptr || data->dwData != kHandOverTag || data->cbData > kMaxHandOverBytes) return FALSE;
  std::optional<SecondStart> start =
      decode_second_start(std::string_view(static_cast<const char*>(data->lpData), data->cbData));
  if (!start) return FALSE;
  // The later start may end now; the panel is shown after it has its answer.
  ReplyMessage(TRUE);
  if (handler_) handler_(*start);
  return TRUE;
}

}  // namespace qv::win_shell
