#include "platform/windows/single_instance_win.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/windows/win_window.h"
#include "platform/windows/win_test_support.h"

namespace qv::win_shell {
namespace {

using testing::pump_until;
using testing::unique_name;

// Starts second_start_win (beside this test) and pumps this thread's messages
// until it ends, as the running instance's loop would; its exit status.
DWORD run_second_start(const std::string& identifier, const std::wstring& extra_args) {
  const std::filesystem::path helper = std::filesystem::path(current_executable()).parent_path() / "second_start_win.exe";
  std::wstring command = L"\"" + helper.wstring() + L"\" " + to_wide(identifier) + L" " + extra_args;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start " << helper.string();
    return 99;
  }
  const bool ended = pump_until([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; },
                                std::chrono::milliseconds(30000));
  DWORD status = 98;
  if (ended) GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

TEST(Win32SingleInstanceTest, ALaterStartHandsItsCommandLineToTheFirstAndEndsWithZero) {
  const std::string identifier = unique_name("com.quorvik.test");
  Win32SingleInstance first(identifier);
  std::optional<SecondStart> received;
  auto role = first.claim(SecondStart{{"quorvik.exe"}, "C:\\"}, [&](const SecondStart& start) { received = start; });
  ASSERT_TRUE(role) << role.error().message;
  EXPECT_EQ(*role, SingleInstancePort::Role::kPrimary);

  // The names the running instance is found by.
  EXPECT_NE(FindWindowExW(HWND_MESSAGE, nullptr, to_wide(identifier + "-sic").c_str(),
                          to_wide(identifier + "-siw").c_str()),
            nullptr);

  EXPECT_EQ(run_second_start(identifier, L"--autostart \"two words\" \u00e8"), 0u);
  ASSERT_TRUE(pump_until([&] { return received.has_value(); }));
  ASSERT_EQ(received->args.size(), 4u);
  EXPECT_TRUE(received->args[0].ends_with("second_start_win.exe")) << received->args[0];
  EXPECT_EQ(received->args[1], "--autostart");
  EXPECT_EQ(received->args[2], "two words");
  EXPECT_EQ(received->args[3], "\u00e8");
  EXPECT_FALSE(received->cwd.empty());
}

DWORD g_granted_process = 0;
BOOL WINAPI record_grant(DWORD process_id) {
  g_granted_process = process_id;
  return TRUE;
}

TEST(Win32SingleInstanceTest, ALaterStartLetsTheRunningInstanceTakeTheForeground) {
  const std::string identifier = unique_name("com.quorvik.test");
  Win32SingleInstance first(identifier);
  int received = 0;
  ASSERT_TRUE(first.claim(SecondStart{}, [&](const SecondStart&) { ++received; }));

  g_granted_process = 0;
  Win32SingleInstance later(identifier, record_grant);
  auto role = later.claim(SecondStart{{"quorvik.exe"}, "C:\\"}, [](const SecondStart&) {});
  ASSERT_TRUE(role) << role.error().message;
  EXPECT_EQ(*role, SingleInstancePort::Role::kHandedOver);
  EXPECT_FALSE(later.unreached());
  EXPECT_EQ(received, 1);
  // The running window's process, which here is this one.
  EXPECT_EQ(g_granted_process, GetCurrentProcessId());
}

TEST(Win32SingleInstanceTest, AStartThatMayNotOpenTheMutexHandsOverAllTheSame) {
  // An instance started as administrator: its mutex denies this user everything.
  const std::string identifier = unique_name("com.quorvik.test");
  SECURITY_DESCRIPTOR descriptor;
  ACL empty;
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(InitializeAcl(&empty, sizeof empty, ACL_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, &empty, FALSE));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  const HANDLE mutex = CreateMutexW(&attributes, FALSE, to_wide(identifier + "-sim").c_str());
  ASSERT_NE(mutex, nullptr);
  const std::wstring class_name = to_wide(identifier + "-sic");
  WindowSpec spec = WindowSpec::message_window(class_name.c_str());
  spec.title = to_wide(identifier + "-siw");
  int received = 0;
  auto window = Win32Window::create(spec, [&](UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_COPYDATA) return std::nullopt;
    ++received;
    return TRUE;
  });
  ASSERT_TRUE(window);

  Win32SingleInstance later(identifier, record_grant);
  auto role = later.claim(SecondStart{{"quorvik.exe"}, "C:\\"}, [](const SecondStart&) {});
  CloseHandle(mutex);
  ASSERT_TRUE(role) << role.error().message;
  EXPECT_EQ(*role, SingleInstancePort::Role::kHandedOver);
  EXPECT_EQ(received, 1);
}

TEST(Win32SingleInstanceTest, ARunningInstanceThatCannotBeReachedEndsTheStartWithTheReason) {
  // The mutex alone: no window answers (one that UIPI shields looks the same).
  const std::string identifier = unique_name("com.quorvik.test");
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, to_wide(identifier + "-sim").c_str());
  ASSERT_NE(mutex, nullptr);
  Win32SingleInstance later(identifier);
  auto role = later.claim(SecondStart{{"quorvik.exe"}, "C:\\"}, [](const SecondStart&) {});
  CloseHandle(mutex);
  ASSERT_TRUE(role) << role.error().message;
  EXPECT_EQ(*role, SingleInstancePort::Role::kHandedOver);
  ASSERT_TRUE(later.unreached());
  EXPECT_EQ(later.unreached()->message, "the running instance has no window to hand this start to");
}

TEST(Win32SingleInstanceTest, WithoutARunningInstanceTheStartIsThePrimary) {
  const std::string identifier = unique_name("com.quorvik.test");
  EXPECT_EQ(run_second_start(identifier, L""), 3u);
  // Its mutex went with its process: the next start is primary again.
  Win32SingleInstance again(identifier);
  auto role = again.claim(SecondStart{}, [](const SecondStart&) {});
  ASSERT_TRUE(role) << role.error().message;
  EXPECT_EQ(*role, SingleInstancePort::Role::kPrimary);
}

TEST(Win32SingleInstanceTest, CopyDataThatIsNotAHandOverIsRefused) {
  const std::string identifier = unique_name("com.quorvik.test");
  Win32SingleInstance first(identifier);
  int calls = 0;
  ASSERT_TRUE(first.claim(SecondStart{}, [&](const SecondStart&) { ++calls; }));
  const HWND window =
      FindWindowExW(HWND_MESSAGE, nullptr, to_wide(identifier + "-sic").c_str(), to_wide(identifier + "-siw").c_str());
  ASSERT_NE(window, nullptr);

  char text[] = "C:\\\0quorvik.exe\0";
  struct Case {
    ULONG_PTR tag;
    DWORD size;
  };
  for (const Case& c : {Case{0x1234, sizeof text - 1}, Case{0x51564B31, 0}, Case{0x51564B31, 3}}) {
    COPYDATASTRUCT data{c.tag, c.size, text};
    EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), FALSE) << c.tag << " " << c.size;
  }
  EXPECT_EQ(calls, 0);
}

TEST(Win32SingleInstanceTest, HandOverBytesRoundTripAndOddShapesAreRefused) {
  const SecondStart start{{"C:\\Program Files\\Quorvik\\quorvik.exe", "--autostart", ""}, "C:\\Users\\me"};
  const std::optional<SecondStart> back = decode_second_start(encode_second_start(start));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, start.args);
  EXPECT_EQ(back->cwd, start.cwd);

  EXPECT_FALSE(decode_second_start(""));
  EXPECT_FALSE(decode_second_start(std::string_view("C:\\\0--autostart", 15)));  // Not ended by a NUL.
}

}  // namespace
}  // namespace qv::win_shell
