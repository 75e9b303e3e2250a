// A Windows program that a test starts and waits for: the program under test,
// or a helper that plays another program.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace qv::testing_support {

inline std::wstring wide(std::string_view text) {
  const int length = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), units);
  return out;
}

// A program in the folder of the running test's own .exe.
inline std::wstring beside_this_test(std::wstring_view name) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path(self);
  return path.substr(0, path.find_last_of(L'\\') + 1) + std::wstring(name);
}

class ChildProcess {
 public:
  ChildProcess(const std::wstring& path, const std::vector<std::string>& args) {
    std::wstring command = L"\"" + path + L"\"";
    for (const auto& arg : args) command += L" \"" + wide(arg) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process_)) {
      ADD_FAILURE() << "cannot start " << std::string(path.begin(), path.end()) << ": " << GetLastError();
    }
  }
  // Waits for it; one still running after that is ended, so a failed test
  // leaves nothing behind.
  ~ChildProcess() {
    if (finish() == -1 && process_.hProcess != nullptr) {
      TerminateProcess(process_.hProcess, 99);
      static_cast<void>(finish());
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const {
    return process_.hProcess != nullptr && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
  }

  // Its exit code once it has ended (-1: it did not end within `timeout_ms`).
  int finish(DWORD timeout_ms = 20000) {
    if (process_.hProcess == nullptr) return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process_.hProcess, timeout_ms) != WAIT_OBJECT_0) return -1;
    GetExitCodeProcess(process_.hProcess, &code);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    process_ = {};
    return static_cast<int>(code);
  }

 private:
  PROCESS_INFORMATION process_{};
};

}  // namespace qv::testing_support
