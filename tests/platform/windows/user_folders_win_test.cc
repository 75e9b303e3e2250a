#include "platform/windows/user_folders_win.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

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

}  // namespace
}  // namespace qv
