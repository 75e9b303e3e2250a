// Another Win32 program for the clipboard adapter tests.
//   clipboard_offer_win [--format NAME=HEX]... [TEXT]
//     empties the clipboard and puts TEXT (CF_UNICODETEXT, when given) and each
//     registered format NAME with the bytes HEX ("01000000"; empty for none);
//   clipboard_offer_win --hold HELD RELEASE
//     opens the clipboard, sets the named event HELD and keeps the clipboard
//     open until the named event RELEASE is set.
// Exits 0 when it did what it was asked.
#include <windows.h>

#include <shellapi.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

namespace {

// The program under test, or Wine's own clipboard work when a process starts
// or ends, may hold the clipboard for a moment; on a loaded machine that moment
// can last seconds.
constexpr int kOpenAttempts = 1000;  // 10 s

bool open_clipboard(HWND window) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (OpenClipboard(window)) return true;
    Sleep(10);
  }
  return false;
}

bool put(UINT format, const void* data, std::size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size == 0 ? 1 : size);
  if (memory == nullptr) return false;
  std::memcpy(GlobalLock(memory), data, size);
  GlobalUnlock(memory);
  if (SetClipboardData(format, memory) != nullptr) return true;
  GlobalFree(memory);
  return false;
}

std::vector<unsigned char> from_hex(const std::wstring& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::wcstoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  }
  return bytes;
}

// Opens with a window of its own, as most programs do: Wine refuses a second
// opener only when the owner windows differ.
int hold(const wchar_t* held_name, const wchar_t* release_name) {
  HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, held_name);
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, release_name);
  HWND window = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (held == nullptr || release == nullptr || window == nullptr) return 1;
  if (!open_clipboard(window)) return 1;
  SetEvent(held);
  const bool released = WaitForSingleObject(release, 60000) == WAIT_OBJECT_0;
  CloseClipboard();
  DestroyWindow(window);
  return released ? 0 : 1;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc == 4 && std::wcscmp(argv[1], L"--hold") == 0) return hold(argv[2], argv[3]);

  std::vector<std::pair<std::wstring, std::vector<unsigned char>>> formats;
  const wchar_t* text = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--format") == 0 && i + 1 < argc) {
      std::wstring spec = argv[++i];
      const std::size_t equals = spec.find(L'=');
      formats.emplace_back(spec.substr(0, equals),
                           equals == std::wstring::npos ? std::vector<unsigned char>{} : from_hex(spec.substr(equals + 1)));
    } else {
      text = argv[i];
    }
  }

  if (!open_clipboard(nullptr)) return 1;
  bool ok = EmptyClipboard() != 0;
  for (const auto& [name, bytes] : formats) {
    const UINT format = RegisterClipboardFormatW(name.c_str());
    ok = ok && format != 0 && put(format, bytes.data(), bytes.size());
  }
  if (text != nullptr) ok = ok && put(CF_UNICODETEXT, text, (std::wcslen(text) + 1) * sizeof(wchar_t));
  CloseClipboard();
  return ok ? 0 : 1;
}
