#include "platform/windows/user_folders_win.h"

#include <gtest/gtest.h>

#include "base/wide_text.h"
#include "platform/platform.h"
#include "storage/history.h"

namespace qv {
namespace {

TEST(WindowsUserFoldersTest, TheDataFolderIsTheUsersRoamingApplicationDataFolder) {
  auto folder = roaming_data_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(folder->is_absolute()) << folder->string();
  EXPECT_TRUE(std::filesystem::is_directory(*folder)) << folder->string();
  EXPECT_EQ(folder->filename(), "Roaming");
  EXPECT_EQ(folder->parent_path().filename(), "AppData");
}

TEST(WindowsUserFoldersTest, AFolderTheSystemDoesNotKnowIsAnUnknownPath) {
  const KNOWNFOLDERID made_up = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  auto folder = win_shell::known_folder(made_up);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "unknown path");
}

TEST(WindowsUserFoldersTest, AFolderTooLongForThePlainFormTakesTheExtendedOne) {
  const std::wstring deep = L"C:\\Users\\Zo\u00eb \u6570\u636e\\AppData\\" + std::wstring(220, L'r');
  struct Case {
    std::wstring given, want;
  };
  for (const Case& c : {
           Case{L"C:\\Users\\me\\AppData\\Roaming", L"C:\\Users\\me\\AppData\\Roaming"},
           Case{deep, L"\\\\?\\" + deep},
           Case{L"C:/Users/me/./x/../" + std::wstring(220, L'r'), L"\\\\?\\C:\\Users\\me\\" + std::wstring(220, L'r')},
           Case{L"\\\\server\\share\\" + std::wstring(220, L'r'), L"\\\\?\\UNC\\server\\share\\" + std::wstring(220, L'r')},
           Case{L"\\\\?\\" + deep, L"\\\\?\\" + deep},
       }) {
    EXPECT_EQ(win_shell::extended_length_form(c.given).native(), c.want) << to_utf8(c.given);
  }
}

// The program's files under a roaming folder far past MAX_PATH, made by hand:
// the folders, the database with its side files, and the log.
TEST(WindowsUserFoldersTest, TheProgramsFilesLiveUnderAVeryLongFolder) {
  wchar_t temp[MAX_PATH];
  std::filesystem::path roaming(std::wstring(temp, GetTempPathW(MAX_PATH, temp)));
  roaming /= L"Zo\u00eb \u6570\u636e " + std::to_wstring(GetCurrentProcessId());
  for (int i = 0; i < 4; ++i) roaming /= std::wstring(70, static_cast<wchar_t>(L'a' + i));
  const std::filesystem::path data = win_shell::extended_length_form(roaming) / L"Quorvik";
  ASSERT_TRUE(data.native().starts_with(L"\\\\?\\"));
  std::error_code error;
  std::filesystem::create_directories(data / L"logs", error);
  ASSERT_FALSE(error) << error.message();
  {
    auto storage = open_database(data / L"quorvik.db");
    ASSERT_TRUE(storage) << storage.error().message();
    auto saved = save_entry(**storage, CapturedText{"kept", to_local(SystemClock::real().now()), 1});
    ASSERT_TRUE(saved) << saved.error().message();
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(data / L"quorvik.db"));
  std::filesystem::remove_all(win_shell::extended_length_form(roaming.parent_path().parent_path().parent_path()), error);
}

}  // namespace
}  // namespace qv
