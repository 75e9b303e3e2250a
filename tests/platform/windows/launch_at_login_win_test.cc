#include "platform/windows/launch_at_login_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/windows/win_window.h"
#include "platform/windows/win_test_support.h"

namespace qv::win_shell {
namespace {

// A value name of this test alone, removed from both keys afterwards.
class LaunchAtLoginTest : public ::testing::Test {
 protected:
  void TearDown() override { remove_values(); }
  void remove_values() {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, wide_name_.c_str());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, wide_name_.c_str());
  }

  void set_run(const std::wstring& command) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, wide_name_.c_str(), REG_SZ, command.c_str(),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  void set_approval(std::vector<BYTE> bytes) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kApprovedKey, wide_name_.c_str(), REG_BINARY, bytes.data(),
                              static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }
  std::optional<std::wstring> run_value() {
    wchar_t buffer[1024];
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, wide_name_.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    return std::wstring(buffer);
  }
  bool approval_exists() {
    return RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, wide_name_.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
  }

  const std::string name_ = testing::unique_name("QuorvikTest");
  const std::wstring wide_name_ = to_wide(name_);
  RegistryLaunchAtLogin service_{name_, L"C:\\Program Files\\Quorvik\\quorvik.exe", {"--autostart"}};
};

TEST_F(LaunchAtLoginTest, RunValueAndApprovalStates) {
  // A Task Manager switch-off: odd first byte, then the time it was switched off.
  const std::vector<BYTE> switched_off = {0x03, 0, 0, 0, 0x5a, 0x3c, 0x11, 0x22, 0x7b, 0x9c, 0xd9, 0x01};
  struct Case {
    const char* state;
    std::optional<std::wstring> run;
    std::optional<std::vector<BYTE>> approval;
    bool enabled;
  };
  const std::wstring ours = L"\"C:\\Program Files\\Quorvik\\quorvik.exe\" --autostart";
  const Case cases[] = {
      {"absent", std::nullopt, std::nullopt, false},
      {"approval without a Run value", std::nullopt, std::vector<BYTE>{0x02}, false},
      {"Run value alone", ours, std::nullopt, true},
      {"approved", ours, std::vector<BYTE>{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"approved again after a switch-off", ours, std::vector<BYTE>{0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"switched off in Task Manager", ours, switched_off, false},
      {"switched off, other odd mark", ours, std::vector<BYTE>{0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"empty approval", ours, std::vector<BYTE>{}, true},
      {"pointing at another copy", L"\"D:\\old\\quorvik.exe\" --autostart", std::nullopt, true},
  };
  for (const Case& c : cases) {
    remove_values();
    if (c.run) set_run(*c.run);
    if (c.approval) set_approval(*c.approval);
    auto enabled = service_.enabled();
    ASSERT_TRUE(enabled) << c.state << ": " << enabled.error();
    EXPECT_EQ(*enabled, c.enabled) << c.state;
  }
}

TEST_F(LaunchAtLoginTest, EnableWritesTheQuotedExecutableWithTheArgumentAndLiftsASwitchOff) {
  set_run(L"\"D:\\old\\quorvik.exe\"");
  set_approval({0x03, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(service_.enabled(), false);

  ASSERT_TRUE(service_.enable());
  EXPECT_EQ(run_value(), L"\"C:\\Program Files\\Quorvik\\quorvik.exe\" --autostart");
  EXPECT_EQ(service_.enabled(), true);
  // Enabling twice (the refresh at every start) changes nothing.
  ASSERT_TRUE(service_.enable());
  EXPECT_EQ(service_.enabled(), true);
}

TEST_F(LaunchAtLoginTest, DisableRemovesBothValuesAndNeedsNoneToExist) {
  ASSERT_TRUE(service_.enable());
  ASSERT_TRUE(approval_exists());
  ASSERT_TRUE(service_.disable());
  EXPECT_EQ(run_value(), std::nullopt);
  EXPECT_FALSE(approval_exists());
  EXPECT_EQ(service_.enabled(), false);
  EXPECT_TRUE(service_.disable());
}

TEST(WindowsCommandLineTest, QuotesWhatTheParserWouldSplitOrUnescape) {
  struct Case {
    std::vector<std::string> args;
    std::wstring line;
  };
  const Case cases[] = {
      {{}, L"\"C:\\Q\\q.exe\""},
      {{"--autostart"}, L"\"C:\\Q\\q.exe\" --autostart"},
      {{"two words", ""}, L"\"C:\\Q\\q.exe\" \"two words\" \"\""},
      {{"say \"hi\""}, L"\"C:\\Q\\q.exe\" \"say \\\"hi\\\"\""},
      {{"C:\\dir\\"}, L"\"C:\\Q\\q.exe\" C:\\dir\\"},
      {{"C:\\my dir\\"}, L"\"C:\\Q\\q.exe\" \"C:\\my dir\\\\\""},
  };
  for (const Case& c : cases) EXPECT_EQ(windows_command_line(L"C:\\Q\\q.exe", c.args), c.line);
}

// The Windows parser reads each line back into the same arguments.
TEST(WindowsCommandLineTest, TheSystemParserReadsTheArgumentsBack) {
  const std::vector<std::string> args = {"--autostart", "two words", "", "say \"hi\"", "C:\\my dir\\", "a\\\\\"b"};
  const std::wstring line = windows_command_line(L"C:\\Program Files\\Q\\q.exe", args);
  int count = 0;
  wchar_t** parsed = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  ASSERT_EQ(count, static_cast<int>(args.size() + 1));
  EXPECT_EQ(std::wstring(parsed[0]), L"C:\\Program Files\\Q\\q.exe");
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(to_utf8(parsed[i + 1]), args[i]) << i;
  LocalFree(parsed);
}

}  // namespace
}  // namespace qv::win_shell
